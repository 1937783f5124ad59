#pragma once

#include <filesystem>

// The folder for the program's runtime files (the single-instance lock). Sessions started
// as root, with su or in a container often have no XDG_RUNTIME_DIR; then a private folder
// of the user's under `base` stands in for it: made with mode 0700 and refused (empty
// path) when someone else made it, it is a link, or others may enter it.
std::filesystem::path PrivateRuntimeFolder(const std::filesystem::path& base = "/tmp");

// Points XDG_RUNTIME_DIR at PrivateRuntimeFolder() when it is unset or not an absolute
// path, so Qt and the lock agree on one folder and Qt has nothing to warn about. Returns
// the folder it set, or an empty path when it changed nothing.
std::filesystem::path EnsureRuntimeFolder(const std::filesystem::path& base = "/tmp");
