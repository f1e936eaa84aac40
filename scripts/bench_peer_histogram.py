"""A 310-bin histogram of each channel of an image, read through OpenImageIO's Python binding
with numpy: what a pipeline script would do by hand. A peer of tallomira-host in BENCH.md.

    python3 bench_peer_histogram.py IMAGE
"""
import sys

import numpy as np
import OpenImageIO as oiio

inp = oiio.ImageInput.open(sys.argv[1])
if inp is None:
    sys.exit("cannot read " + sys.argv[1])
pixels = inp.read_image("float")
inp.close()
rgb = pixels.reshape(-1, pixels.shape[-1])[:, :3]
for channel in range(rgb.shape[1]):
    counts, _ = np.histogram(np.clip(rgb[:, channel], 0, None), bins=310, range=(0.0, 310 / 256))
    print(int(counts.max()))
