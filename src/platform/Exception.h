#pragma once

#include <stdexcept>
#include <string>

// The platform's general error: raised where an operation cannot do what it was asked and
// the caller must not go on as if it had (a pixel off a bitmap, a bitmap that cannot be
// allocated). Its message is meant for the operator.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};
