#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/AdministratorRunner.h"

namespace test_support {

// An administrator runner that records every command and answers from a
// script, one reply per run in order (the last one for every later run).
// A test may hold runs: a run then waits, like a user who has not yet
// answered the password prompt, until the test releases it.
class ScriptedAdministratorRunner final : public platform::AdministratorRunner {
public:
    using Reply = std::optional<platform::AdministratorReply>;

    static platform::AdministratorReply output(std::string text) {
        platform::AdministratorReply reply;
        reply.text = std::move(text);
        return reply;
    }
    static platform::AdministratorReply failure(std::optional<std::int64_t> number,
                                                std::optional<std::string> message) {
        platform::AdministratorReply reply;
        reply.error = platform::AdministratorReply::Error{number, std::move(message)};
        return reply;
    }

    void script(std::vector<Reply> replies) {
        std::lock_guard lock(mutex_);
        replies_.assign(replies.begin(), replies.end());
    }

    // Runs started from now on wait until release().
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Runs that are waiting right now.
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    std::vector<platform::AdministratorCommand> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

    Reply run(const platform::AdministratorCommand& command) override {
        std::unique_lock lock(mutex_);
        commands_.push_back(command);
        ++waiting_;
        changed_.wait(lock, [this] { return !held_; });
        --waiting_;
        if (replies_.empty()) return output("");
        Reply reply = replies_.front();
        if (replies_.size() > 1) replies_.pop_front();
        return reply;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Reply> replies_;
    std::vector<platform::AdministratorCommand> commands_;
    bool held_ = false;
    int waiting_ = 0;
};

}  // namespace test_support
