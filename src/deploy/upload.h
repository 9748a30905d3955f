// The archive's upload: one PUT to the artifact storage, the file streamed
// from disk with chunked transfer coding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/error.h"

namespace vt::deploy {

// "<storage base>/<user id>/<app id>.tar.gz"
[[nodiscard]] std::string uploadAddress(const std::string& storageBase, const std::string& userId,
                                        const std::string& appId);

// PUTs the archive with "Authorization: Bearer <token>" and
// "Content-Type: application/gzip". Errors: "failed to open file: ...",
// "upload request failed: ...", "upload failed (HTTP <code>): <body>".
// `onProgress` (optional) receives the bytes sent so far. No overall time
// limit: a large archive on a slow line may take long, but a transfer that
// stalls completely is ended.
[[nodiscard]] core::Result<void> UploadArtifact(const std::filesystem::path& archive, const std::string& token,
                                                const std::string& address,
                                                const std::function<void(std::uint64_t sent)>& onProgress = {});

}  // namespace vt::deploy
