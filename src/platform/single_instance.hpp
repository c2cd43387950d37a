#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace calvedo {

// What a second launch hands to the instance that is already running.
struct LaunchRequest {
    std::vector<std::string> args;
    std::string working_folder;
};

// The one-instance lock of the program, named after the application identifier. The instance that holds it
// listens for later launches; a later launch hands its request over and is told to end.
class InstanceLock {
  public:
    using OnLaunch = std::function<void(LaunchRequest)>;

    virtual ~InstanceLock() = default;
    // Stops listening and gives the lock up, so that a new process can take it (restart).
    virtual void release() = 0;
    // Takes the lock back after release, when the new process could not be started. False when another
    // process took it meanwhile.
    virtual bool retake() = 0;
};

// This launch holds the lock; `on_launch` runs on a listener thread for every later launch.
struct FirstInstance {
    std::unique_ptr<InstanceLock> lock;
};
// Another instance holds the lock and has taken this launch's request.
struct HandedOver {};

using InstanceOutcome = std::variant<FirstInstance, HandedOver>;

// Takes the lock in `folder` (created when missing) or hands `request` to its holder. Fails with a text when
// the folder cannot be used, or when the holder takes no request within the hand-over time.
std::expected<InstanceOutcome, std::string> claim_instance(const std::string& folder,
                                                           const std::string& identifier,
                                                           const LaunchRequest& request,
                                                           InstanceLock::OnLaunch on_launch);

}  // namespace calvedo
