#pragma once

#include <stdexcept>
#include <string>

namespace qbx {

// Root of every error the core throws. The message is the text the user sees;
// context (a file, an object number, an offset) is optional detail for logs and tests.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::string context = {})
        : std::runtime_error(message), context_(std::move(context)) {}

    const std::string& context() const noexcept { return context_; }

private:
    std::string context_;
};

} // namespace qbx
