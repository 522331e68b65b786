// How a sub-sound's name, as the bank stores it, becomes text: the one rule the window and
// the command line share. No Qt in here.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

/// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, at most
/// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

/// `bytes` as UTF-8: unchanged when they are valid UTF-8 already, otherwise every byte read
/// as Windows-1252 (the five bytes that code page leaves unassigned become U+0081, U+008D,
/// U+008F, U+0090 and U+009D).
std::string NameAsUtf8(std::string_view bytes);

} // namespace corvane
