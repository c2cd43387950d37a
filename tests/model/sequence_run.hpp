#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/steps.hpp"

namespace calvedo::testing {
class FakeService;
class PrivateKeyring;
}  // namespace calvedo::testing

namespace calvedo::model_test {

// What broke, and at which step (counted from the start step, 0).
struct Failure {
    std::size_t step = 0;
    std::string invariant;  // a short name, so that shrinking keeps looking for the same fault
    std::string detail;
};

// Runs one sequence against real program processes in a fresh temporary home, keeping a reference model of
// what the user wrote and what the program did, and checks the invariants after every step. The first broken
// invariant ends the run; with `keep_home`, the home as the failure left it is copied there to be looked at.
std::optional<Failure> run_sequence(const std::vector<Step>& steps, testing::FakeService& fake,
                                    const testing::PrivateKeyring& keyring,
                                    const std::optional<std::filesystem::path>& keep_home = std::nullopt);

}  // namespace calvedo::model_test
