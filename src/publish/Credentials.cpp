/*
 * Reads a one-line user:password file and splits it. ReadCredentialsFile checks the file's type,
 * permissions and size on the open descriptor before reading, then passes the text to
 * ParseCredentials.
 */
#include "publish/Credentials.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<TCredentials> ParseCredentials(std::string_view contents, std::string& error)
{
    // Only one trailing line break is removed. A second one, or a CR or NUL anywhere else, is
    // refused below.
    if (contents.ends_with("\r\n"))
        contents.remove_suffix(2);
    else if (contents.ends_with('\n'))
        contents.remove_suffix(1);
    if (std::any_of(contents.begin(), contents.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; })) {
        error = "must hold one line user:password";
        return std::nullopt;
    }
    // Splitting at the first colon lets the password hold colons or be empty: "u:" gives user "u"
    // and an empty password.
    const size_t colon = contents.find(':');
    if (colon == std::string_view::npos) {
        error = "must hold one line user:password (no ':' found)";
        return std::nullopt;
    }
    if (colon == 0) {
        error = "has no user name before the ':'";
        return std::nullopt;
    }
    return TCredentials{std::string(contents.substr(0, colon)), std::string(contents.substr(colon + 1))};
}

TCredentials ReadCredentialsFile(const std::filesystem::path& file)
{
    const std::string name = file.string();
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw ECredentialsError("cannot read the credentials file " + name + ": " + std::strerror(errno));
    struct stat st {};
    std::string contents;
    std::string problem;
    // The checks run fstat on the descriptor already open, so they apply to the very file that is
    // read.
    if (::fstat(fd, &st) != 0)
        problem = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        problem = "not a regular file";
    else if (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH))
        problem = "it may be read or changed by group or others; make it the owner's alone (chmod 600)";
    else if (st.st_size > 4096)
        problem = "larger than 4 KiB";
    if (problem.empty()) {
        char buffer[4097];
        ssize_t n = 0;
        // Reading stops once more than 4096 bytes are held, which bounds the read even if the file
        // grew after fstat.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && contents.size() <= 4096)
            contents.append(buffer, static_cast<size_t>(n));
        if (n < 0)
            problem = std::strerror(errno);
    }
    ::close(fd);
    if (!problem.empty())
        throw ECredentialsError("refusing the credentials file " + name + ": " + problem);
    std::string error;
    auto credentials = ParseCredentials(contents, error);
    // The text is overwritten once parsed, so this copy of the password does not linger in freed
    // memory.
    std::fill(contents.begin(), contents.end(), '\0');
    if (!credentials)
        throw ECredentialsError("the credentials file " + name + " " + error);
    return std::move(*credentials);
}
