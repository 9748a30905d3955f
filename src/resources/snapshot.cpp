// A result set is megabytes of rows of one regular form. Building a tree of
// the payload, re-encoding each row and parsing it again (twice for an app)
// costs far more time and memory than the records themselves, so rows of
// that form are read straight from the text. The direct reader gives up on
// anything whose decoding it does not reproduce exactly (a key that differs
// from a field's name only in case, a repeated field, a value of another
// kind, a value that would fail, another chart), and such a row takes the
// tree path, which defines the outcome.
#include <array>
#include <cstdint>
#include <span>

#include "resources/snapshot.h"

#include "json/cursor.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/parse.h"

namespace vt::resources {

namespace {

using json::Cursor;

constexpr int kUnknownField = -1;
constexpr int kUnusualKey = -2;

// The field a key names exactly; kUnknownField for a key the tree decoder
// ignores too, kUnusualKey for one that reaches a field all the same (case
// folding) or might (not ASCII).
int fieldIndex(std::string_view key, std::span<const std::string_view> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (key == fields[i]) return static_cast<int>(i);
  }
  for (char c : key) {
    if ((static_cast<unsigned char>(c) & 0x80) != 0) return kUnusualKey;
  }
  for (std::string_view f : fields) {
    if (json::matchesField(key, f)) return kUnusualKey;
  }
  return kUnknownField;
}

// An object whose known fields appear at most once each: `field(i)` reads
// the value of field i, unknown members are stepped over.
template <typename Field>
bool readRecord(Cursor& c, std::span<const std::string_view> fields, Field&& field) {
  std::uint32_t seen = 0;
  return c.object([&](std::string_view key) {
    const int i = fieldIndex(key, fields);
    if (i == kUnknownField) return c.skip();
    if (i == kUnusualKey || ((seen >> i) & 1u) != 0) return false;
    seen |= 1u << i;
    return field(i);
  });
}

// Null keeps a field's value, as the tree decoder's getters do.
bool readString(Cursor& c, std::string& out) { return c.peek() == 'n' ? c.null() : c.string(out); }

bool readBool(Cursor& c, bool& out) { return c.peek() == 'n' ? c.null() : c.boolean(out); }

// Null makes an optional field absent.
bool readOptString(Cursor& c, std::optional<std::string>& out) {
  if (c.peek() == 'n') {
    out.reset();
    return c.null();
  }
  return c.string(out.emplace());
}

bool readUuid(Cursor& c, core::Uuid& out) {
  if (c.peek() == 'n') return c.null();
  std::string text;
  if (!c.string(text)) return false;
  auto id = core::Uuid::parse(text);
  if (!id) return false;
  out = *id;
  return true;
}

// An optional record: null makes it absent, an object is read by `read`.
template <typename T, typename Read>
bool readOptRecord(Cursor& c, std::optional<T>& out, Read&& read) {
  if (c.peek() == 'n') {
    out.reset();
    return c.null();
  }
  return read(out.emplace());
}

constexpr std::array<std::string_view, 5> kSourceFields = {"enabled", "url", "ref", "secretName", "type"};

bool readSource(Cursor& c, SourceConfig& s) {
  return readRecord(c, kSourceFields, [&](int i) {
    switch (i) {
      case 0: return readBool(c, s.Enabled);
      case 1: return readOptString(c, s.URL);
      case 2: return readOptString(c, s.Ref);
      case 3: return readOptString(c, s.SecretName);
      default: return readOptString(c, s.Type);
    }
  });
}

constexpr std::array<std::string_view, 2> kContainerFields = {"image", "pullSecretName"};

bool readContainer(Cursor& c, ContainerConfig& out) {
  if (c.peek() == 'n') return c.null();
  return readRecord(c, kContainerFields,
                    [&](int i) { return i == 0 ? readString(c, out.Image) : readOptString(c, out.PullSecretName); });
}

// The environment map. A boolean in its place is no map: the tree decoder
// rewrites `"env":true` and `"env":false` to null before it decodes.
bool readEnv(Cursor& c, std::optional<std::map<std::string, std::string>>& out) {
  const char next = c.peek();
  if (next == 'n' || next == 't' || next == 'f') {
    out.reset();
    bool ignored = false;
    return next == 'n' ? c.null() : c.boolean(ignored);
  }
  auto& env = out.emplace();
  std::string key;
  return c.object([&](std::string_view k) {
    key.assign(k);
    if (c.peek() == 'n') {
      env.insert_or_assign(env.end(), std::move(key), std::string());
      return c.null();
    }
    std::string value;
    if (!c.string(value)) return false;
    env.insert_or_assign(env.end(), std::move(key), std::move(value));
    return true;
  });
}

constexpr std::array<std::string_view, 2> kPortFields = {"expose", "number"};

bool readPorts(Cursor& c, std::optional<std::vector<PortConfig>>& out) {
  if (c.peek() == 'n') {
    out.reset();
    return c.null();
  }
  auto& ports = out.emplace();
  return c.array([&] {
    PortConfig& p = ports.emplace_back();
    if (c.peek() == 'n') return c.null();
    return readRecord(c, kPortFields, [&](int i) {
      if (i == 0) return readBool(c, p.Expose);
      if (c.peek() == 'n') return c.null();
      return c.integer(p.Number);
    });
  });
}

constexpr std::array<std::string_view, 3> kPublicAccessFields = {"enabled", "domain", "baseDomain"};

bool readPublicAccess(Cursor& c, PublicAccessConfig& p) {
  return readRecord(c, kPublicAccessFields, [&](int i) {
    switch (i) {
      case 0: return readBool(c, p.Enabled);
      case 1: return readString(c, p.Domain);
      default: return readOptString(c, p.BaseDomain);
    }
  });
}

constexpr std::array<std::string_view, 9> kAppFields = {"name", "projectId", "source",       "container",   "secrets",
                                                        "env",  "ports",     "publicAccess", "resourceTier"};

bool readApp(Cursor& c, AppValues& a) {
  return readRecord(c, kAppFields, [&](int i) {
    switch (i) {
      case 0: return readString(c, a.Name);
      case 1: return readUuid(c, a.ProjectID);
      case 2: return readOptRecord(c, a.Source, [&](SourceConfig& s) { return readSource(c, s); });
      case 3: return readContainer(c, a.Container);
      case 4: return c.null();  // secrets stay with the tree decoder
      case 5: return readEnv(c, a.Env);
      case 6: return readPorts(c, a.Ports);
      case 7: return readOptRecord(c, a.PublicAccess, [&](PublicAccessConfig& p) { return readPublicAccess(c, p); });
      default: return readOptString(c, a.ResourceTier);
    }
  });
}

constexpr std::array<std::string_view, 2> kProjectFields = {"name", "userId"};

bool readProject(Cursor& c, ProjectValues& p) {
  return readRecord(c, kProjectFields, [&](int i) { return i == 0 ? readString(c, p.Name) : readUuid(c, p.UserID); });
}

constexpr std::array<std::string_view, 10> kRowFields = {"id",      "user_id", "chart_name", "chart_version",
                                                         "status",  "message", "created_at", "updated_at",
                                                         "deleted", "values"};

// A values column read as a whole document of its own, as the tree decoder
// reads it.
template <typename T, typename Read>
std::optional<T> readValues(std::optional<std::string_view> text, Read read) {
  if (!text) return std::nullopt;
  Cursor c(*text);
  T values;
  if (!read(c, values) || !c.atEnd()) return std::nullopt;
  return values;
}

}  // namespace

std::optional<std::vector<std::string_view>> locateRows(std::string_view payload) {
  Cursor c(payload);
  bool dataIsObject = false;
  bool rowsAreArray = false;
  std::vector<std::string_view> rows;
  auto readRows = [&] {
    rows.clear();
    rowsAreArray = c.peek() == '[';
    if (!rowsAreArray) return c.skip();
    return c.array([&] {
      (void)c.peek();
      const std::size_t start = c.pos();
      if (!c.skip()) return false;
      rows.push_back(payload.substr(start, c.pos() - start));
      return true;
    });
  };
  auto readData = [&] {
    rows.clear();
    rowsAreArray = false;
    dataIsObject = c.peek() == '{';
    if (!dataIsObject) return c.skip();
    return c.object([&](std::string_view key) { return key == "vantora_cloud_resources" ? readRows() : c.skip(); });
  };
  const bool read = c.peek() == '{' &&
                    c.object([&](std::string_view key) { return key == "data" ? readData() : c.skip(); }) && c.atEnd();
  if (!read || !dataIsObject || !rowsAreArray) return std::nullopt;
  return rows;
}

std::optional<Resource> readRow(std::string_view row) {
  Cursor c(row);
  BaseResource b;
  std::optional<std::string_view> values;
  const bool read = c.peek() == '{' && readRecord(c, kRowFields, [&](int i) {
                      switch (i) {
                        case 0: return readUuid(c, b.ID);
                        case 1: return readUuid(c, b.UserID);
                        case 2: return readString(c, b.ChartName);
                        case 3: return readString(c, b.ChartVersion);
                        case 4: return readString(c, b.Status);
                        case 5: return readOptString(c, b.Message);
                        case 6: return readString(c, b.CreatedAt);
                        case 7: return readString(c, b.UpdatedAt);
                        case 8: return readBool(c, b.Deleted);
                        default: {
                          (void)c.peek();
                          const std::size_t start = c.pos();
                          if (!c.skip()) return false;
                          values = row.substr(start, c.pos() - start);
                          return true;
                        }
                      }
                    });
  if (!read || !c.atEnd()) return std::nullopt;
  const std::string& chart = b.ChartName;
  if (chart == "vantora-app") {
    auto a = readValues<AppValues>(values, readApp);
    if (!a) return std::nullopt;
    return Resource(AppResource{std::move(b), std::move(*a)});
  }
  if (chart == "vantora-project") {
    auto p = readValues<ProjectValues>(values, readProject);
    if (!p) return std::nullopt;
    return Resource(ProjectResource{std::move(b), std::move(*p)});
  }
  if (chart == "vantora-dns" || chart == "vantora-s3-key" || chart == "vantora-volume" ||
      chart == "vantora-s3-bucket") {
    return Resource(std::move(b));
  }
  return std::nullopt;
}

core::Result<Snapshot> decodeSnapshotText(std::shared_ptr<const std::string> frame, std::string_view payload) {
  auto rows = locateRows(payload);
  if (!rows) {
    auto tree = json::parse(payload);
    return decodeSnapshot(tree ? *tree : json::Value());
  }
  Snapshot snapshot;
  snapshot.rows.keepFrame(std::move(frame));
  snapshot.rows.reserve(rows->size());
  for (std::string_view row : *rows) {
    if (auto direct = readRow(row)) {
      snapshot.rows.addFrameRow(row, *direct);
      continue;
    }
    auto tree = json::parse(row);
    keepEncoded(snapshot, json::encode(tree ? *tree : json::Value()));
  }
  return snapshot;
}

core::Result<Snapshot> decodeSnapshotText(std::string_view payload) {
  auto frame = std::make_shared<const std::string>(payload);
  return decodeSnapshotText(frame, *frame);
}

}  // namespace vt::resources
