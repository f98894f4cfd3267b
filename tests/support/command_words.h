#pragma once
// Reading the command lines that the test mail servers receive.
#include <cstddef>
#include <sstream>
#include <string>

// A-Z only, as command words are compared.
inline std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The word at index (0 = the command), or "" when the line has fewer.
inline std::string Word(const std::string& line, std::size_t index) {
    std::istringstream in(line);
    std::string word;
    for (std::size_t i = 0; i <= index; ++i)
        if (!(in >> word)) return "";
    return word;
}
