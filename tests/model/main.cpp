// The model-based test of the tool-file engine: random sequences of the user's commands, hand edits,
// restarts, crashes and second program processes, run against the real command harness, with the invariants
// checked after every step. A failing sequence is shrunk to a short one and printed ready to paste.
//
//   calvedo_model_test [--seed N] [--sequences N] [--steps N] [--jobs N] [--seconds N]
//   calvedo_model_test --replay 'start cc=realistic ...; save_key 0; connect cc 1; ...' [--keep-home DIR]

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/sequence_run.hpp"
#include "model/steps.hpp"
#include "support/fake_service.hpp"
#include "support/private_keyring.hpp"

namespace calvedo::model_test {
namespace {

struct Options {
    std::uint64_t seed = 1;
    int sequences = 20;
    int steps = 30;
    int jobs = 2;
    int seconds = 0;  // 0: no time limit
    int shrink_runs = 300;
    bool shrink_given = false;  // a replay is shrunk only when asked to
    bool keep_going = false;    // count every failing sequence instead of stopping at the first
    std::optional<std::string> replay;
    std::optional<std::filesystem::path> keep_home;  // replay: where the failing home is copied to
};

int usage() {
    std::cerr << "usage: calvedo_model_test [--seed N] [--sequences N] [--steps N] [--jobs N] [--seconds N]\n"
                 "                          [--shrink-runs N] [--keep-going]\n"
                 "       calvedo_model_test --replay 'STEP; STEP; ...' [--shrink-runs N] [--keep-home DIR]\n";
    return 2;
}

// One worker's own service and keyring: sequences on one worker run one after the other.
struct Worker {
    testing::PrivateKeyring keyring;
    testing::FakeService fake;

    std::optional<Failure> run(const std::vector<Step>& steps,
                               const std::optional<std::filesystem::path>& keep_home = std::nullopt) {
        return run_sequence(steps, fake, keyring, keep_home);
    }
};

// Shortens a failing sequence while the same invariant still breaks: drops what follows the failing step,
// then chunks of steps, then single steps, then makes the start simpler and the crashes earlier.
std::vector<Step> shrink(Worker& worker, std::vector<Step> steps, Failure& failure, int budget) {
    int runs = 0;
    auto still_fails = [&](const std::vector<Step>& candidate) {
        if (runs++ >= budget) return false;
        auto found = worker.run(candidate);
        if (!found || found->invariant != failure.invariant) return false;
        failure = *found;
        return true;
    };
    steps.resize(std::min(steps.size(), failure.step + 1));
    for (std::size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
        for (std::size_t at = 1; at < steps.size();) {
            std::vector<Step> candidate(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(at));
            const std::size_t end = std::min(steps.size(), at + chunk);
            candidate.insert(candidate.end(), steps.begin() + static_cast<std::ptrdiff_t>(end), steps.end());
            if (still_fails(candidate)) {
                steps = candidate;
                steps.resize(std::min(steps.size(), failure.step + 1));
            } else {
                at += chunk;
            }
        }
        if (chunk == 1) break;
    }
    for (std::size_t i = 0; i < steps[0].variants.size(); ++i) {
        for (const char* simpler : {"absent", "realistic"}) {
            if (steps[0].variants[i] == simpler) break;
            auto candidate = steps;
            candidate[0].variants[i] = simpler;
            if (still_fails(candidate)) {
                steps = candidate;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind != Step::Kind::crash || steps[i].edit.empty()) continue;
        auto candidate = steps;
        candidate[i].edit.clear();
        if (still_fails(candidate)) steps = candidate;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind != Step::Kind::crash && steps[i].kind != Step::Kind::kill) continue;
        for (int n = 1; n < steps[i].n; ++n) {
            auto candidate = steps;
            candidate[i].n = n;
            if (still_fails(candidate)) {
                steps = candidate;
                break;
            }
        }
    }
    return steps;
}

void report(const Failure& failure, const std::vector<Step>& steps, const std::string& origin) {
    std::cout << "FAILED " << origin << "\n  invariant: " << failure.invariant << " (at step " << failure.step
              << ": " << (failure.step < steps.size() ? steps[failure.step].text() : std::string("?"))
              << ")\n  " << failure.detail << "\n  reproduce:\n    build/calvedo_model_test --replay '"
              << sequence_text(steps) << "'\n";
    std::cout.flush();
}

int run(const Options& options) {
    if (options.replay) {
        // A replayed sequence is the one to look at, unless a shorter one is asked for.
        Worker worker;
        const auto steps = parse_sequence(*options.replay);
        auto failure = worker.run(steps, options.shrink_given ? std::nullopt : options.keep_home);
        if (!failure) {
            std::cout << "passed: " << steps.size() << " steps\n";
            return 0;
        }
        auto shrunk = steps;
        if (options.shrink_given) {
            shrunk = shrink(worker, steps, *failure, options.shrink_runs);
            // The home of the shortened sequence is the one worth looking at.
            if (options.keep_home) worker.run(shrunk, options.keep_home);
        }
        report(*failure, shrunk, "replay");
        if (options.keep_home)
            std::cout << "  the home as the failure left it: " << options.keep_home->string() << "\n";
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> next{0}, passed{0};
    std::atomic<bool> stop{false};
    std::mutex output;
    int failures = 0;
    auto work = [&] {
        Worker worker;
        for (;;) {
            if (stop) return;
            const int index = next++;
            if (index >= options.sequences) return;
            if (options.seconds > 0 &&
                std::chrono::steady_clock::now() - start > std::chrono::seconds(options.seconds))
                return;
            std::mt19937_64 random(options.seed * 1000003u + static_cast<std::uint64_t>(index));
            auto steps = random_sequence(random, options.steps);
            auto failure = worker.run(steps);
            if (!failure) {
                ++passed;
                continue;
            }
            const std::string origin =
                "seed " + std::to_string(options.seed) + ", sequence " + std::to_string(index);
            if (options.keep_going) {
                std::lock_guard guard(output);
                ++failures;
                std::cout << "sequence failed (" << origin << "): " << failure->invariant << ": "
                          << failure->detail.substr(0, failure->detail.find('\n'))
                          << "\n  replay: " << sequence_text(steps) << "\n";
                continue;
            }
            stop = true;
            {
                std::lock_guard guard(output);
                std::cout << "sequence failed (" << origin << "): " << failure->invariant << ": "
                          << failure->detail << "\n  shrinking...\n";
                std::cout.flush();
            }
            auto shrunk = shrink(worker, steps, *failure, options.shrink_runs);
            std::lock_guard guard(output);
            ++failures;
            report(*failure, shrunk, origin);
            return;
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < std::max(1, options.jobs); ++j)
        threads.emplace_back(work);
    for (auto& t : threads)
        t.join();
    const auto took =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    std::cout << passed.load() << " sequences of " << options.steps << " steps passed (seed " << options.seed
              << ", " << took.count() << " s)"
              << (failures ? ", " + std::to_string(failures) + " failed" : std::string()) << "\n";
    return failures ? 1 : 0;
}

}  // namespace
}  // namespace calvedo::model_test

int main(int argc, char** argv) {
    using namespace calvedo::model_test;
    // A program process that dies on purpose closes its pipes; writing to one must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto number = [&]() -> long long {
            if (i + 1 >= argc) std::exit(usage());
            return std::atoll(argv[++i]);
        };
        if (arg == "--seed")
            options.seed = static_cast<std::uint64_t>(number());
        else if (arg == "--sequences")
            options.sequences = static_cast<int>(number());
        else if (arg == "--steps")
            options.steps = static_cast<int>(number());
        else if (arg == "--jobs")
            options.jobs = static_cast<int>(number());
        else if (arg == "--seconds")
            options.seconds = static_cast<int>(number());
        else if (arg == "--shrink-runs") {
            options.shrink_runs = static_cast<int>(number());
            options.shrink_given = true;
        } else if (arg == "--keep-going")
            options.keep_going = true;
        else if (arg == "--replay" && i + 1 < argc)
            options.replay = argv[++i];
        else if (arg == "--keep-home" && i + 1 < argc)
            options.keep_home = std::filesystem::absolute(argv[++i]);
        else
            return usage();
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::cerr << "calvedo_model_test: " << e.what() << "\n";
        return 2;
    }
}
