// File names as the file system holds them. Qt hands out names as text; a name whose bytes
// are not valid in the locale's encoding (a Latin-1 "café" on a UTF-8 system) does not come
// back from that text, so its bytes are looked up in its folder.
#pragma once

#include <string>

#include <QString>

/// The bytes of the file that `path` names: its encoding when that exists, else the entry of
/// its folder (found the same way) whose name reads as the last part of `path`. The encoding
/// when nothing matches.
std::string PathBytes(const QString& path);

/// The path's file name for display: UTF-8 as it is, other bytes read as Windows-1252.
QString DisplayFileName(const std::string& path);
