// json_numbers.h: reading the few things the tests need from tallomira-host's --json report.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// The numbers of the JSON array named `key`, in order; empty when there is none.
inline std::vector<double> jsonArray(const std::string &json, const std::string &key) {
    std::vector<double> values;
    size_t at = json.find("\"" + key + "\": [");
    if (at == std::string::npos) return values;
    at = json.find('[', at) + 1;
    const size_t end = json.find(']', at);
    std::stringstream in(json.substr(at, end - at));
    for (std::string item; std::getline(in, item, ',');) values.push_back(std::stod(item));
    return values;
}

// A read-out's text, as the report's "readoutTexts" holds it.
inline std::string jsonText(const std::string &json, const std::string &label) {
    size_t at = json.find("\"readoutTexts\"");
    if (at == std::string::npos) return "";
    at = json.find("\"" + label + "\": \"", at);
    if (at == std::string::npos) return "";
    at += label.size() + 5;
    return json.substr(at, json.find('"', at) - at);
}
