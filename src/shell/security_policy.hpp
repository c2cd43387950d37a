#pragma once

#include <string>
#include <string_view>

namespace calvedo {

// The page's policy as served: the compiled-in text followed by the shell's own script sources, a nonce
// fresh for this response and the digest of the bridge script, so that no inline script of any other origin
// can run. The style directive is left alone: a nonce there would switch off the inline styles it allows.
std::string complete_security_policy(std::string_view policy, std::string_view nonce,
                                     std::string_view script_digest);

// A nonce for one response: 16 bytes from the system's random source, standard Base64.
std::string fresh_nonce();

// The hash-source digest of a script: standard Base64 of its SHA-256.
std::string script_digest(std::string_view script);

}  // namespace calvedo
