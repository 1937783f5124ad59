#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A broker account. The password is never printed, logged or put in an error text.
struct TCredentials {
    std::string User;
    std::string Password;
};

class ECredentialsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The contents of a credentials file: one line "user:password" (the password may hold
// ':'), an optional line break after it. Gives nothing and says why in error, never
// quoting the contents.
std::optional<TCredentials> ParseCredentials(std::string_view contents, std::string& error);

// Reads a credentials file. Throws ECredentialsError when it cannot be read, is not a
// regular file, is readable by group or others (a password must be the owner's alone), is
// larger than 4 KiB or does not hold one "user:password" line.
TCredentials ReadCredentialsFile(const std::filesystem::path& file);
