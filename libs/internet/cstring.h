#pragma once
#include <string>

// The mail library's text type: plain bytes, UTF-8 where it is text.
using CString = std::string;
