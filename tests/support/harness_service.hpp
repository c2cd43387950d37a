#pragma once

#include <string>
#include <vector>

#include "support/fake_service.hpp"

namespace calvedo::testing {

// The command harness's options that send the service's hosts to the fake service and trust its CA.
inline std::vector<std::string> fake_service_options(const FakeService& fake) {
    std::vector<std::string> out;
    for (const auto& c : fake.connect_to())
        out.insert(out.end(), {"--connect-to", c});
    out.insert(out.end(), {"--cacert", fake.ca_file()});
    return out;
}

}  // namespace calvedo::testing
