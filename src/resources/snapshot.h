// Decoding a result set straight from the payload's text (snapshot.cpp):
// the pieces decodeSnapshotText is made of, open to the tests that hold
// them against the decoding through a tree.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "json/cursor.h"
#include "json/parse.h"
#include "resources/cache.h"
#include "resources/model.h"

namespace vt::resources {

// Adds what parseResource makes of a row to the result set: its record,
// kept as that text, and its warning.
void keepEncoded(Snapshot& snapshot, std::string_view row);

// The text of each row of data.vantora_cloud_resources, a repeated key's
// last member counting as json::parse counts it; nullopt when the payload
// has another shape or a form json::Cursor does not read.
[[nodiscard]] std::optional<std::vector<std::string_view>> locateRows(std::string_view payload);

// A row of the form the platform sends decoded straight from its text, to
// exactly the record parseResource makes of it with no error; nullopt for
// any other row (other charts, errors, unusual keys or values), which is
// left to parseResource.
[[nodiscard]] std::optional<Resource> readRow(std::string_view row);

}  // namespace vt::resources
