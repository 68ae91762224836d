// Errors are values: an operation that can fail answers a `Result` holding its value or one
// error text (Spanish where the user sees it, the outside program's own words otherwise).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace vantrel {

// The error side of a `Result`: one text.
struct Error {
    std::string text;
};

inline Error fail(std::string text) {
    return Error{std::move(text)};
}

// Ends the process at once: a broken invariant is never recovered from.
[[noreturn]] inline void fatal(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(70);
}

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        if (!ok()) fatal("Result::value on an error: " + std::get<1>(v_).text);
        return std::get<0>(v_);
    }
    const T& value() const& {
        if (!ok()) fatal("Result::value on an error: " + std::get<1>(v_).text);
        return std::get<0>(v_);
    }
    T&& value() && {
        if (!ok()) fatal("Result::value on an error: " + std::get<1>(v_).text);
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const {
        if (ok()) fatal("Result::error on a value");
        return std::get<1>(v_).text;
    }
    Error take_error() && { return Error{error()}; }

  private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        if (ok()) fatal("Result::error on a value");
        return error_;
    }
    Error take_error() && { return Error{error_}; }

  private:
    std::string error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace vantrel
