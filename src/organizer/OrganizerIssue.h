#pragma once
#include <exception>
#include <string>
#include <utility>

// Every failure the organizer itself detects: a Portuguese message shown to
// the user unchanged.
class OrganizerIssue : public std::exception {
public:
    explicit OrganizerIssue(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool operator==(const OrganizerIssue& other) const { return message_ == other.message_; }

private:
    std::string message_;
};
