// The records a cloud-resource row decodes into, the chart table, and the
// host label of an app's public address.
//
// A row is bookkeeping columns plus a free-form "values" column whose shape
// depends on the chart name. Cached records are immutable once made: every
// result set produces fresh ones, so readers may keep what they obtained.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/uuid.h"
#include "json/value.h"

namespace vt::resources {

using ChartType = std::string;
using ChartVersion = std::string;

struct ChartInfo {
  ChartType Type;
  ChartVersion Version;
};

// The chart table, keyed by kind word ("app", "project", "credential", ...).
[[nodiscard]] const std::map<std::string, ChartInfo>& Charts();
// The entry of a kind word; the word must be one of the table's.
[[nodiscard]] const ChartInfo& chartFor(std::string_view kind);

struct BaseResource {
  core::Uuid ID;
  core::Uuid UserID;
  std::string ChartName;
  std::string ChartVersion;
  std::string Status;
  std::optional<std::string> Message;
  std::string CreatedAt;
  std::string UpdatedAt;
  bool Deleted = false;
};

struct SourceConfig {
  bool Enabled = false;
  std::optional<std::string> URL, Ref, SecretName, Type;
};

struct ContainerConfig {
  std::string Image;
  std::optional<std::string> PullSecretName;
};

struct PortConfig {
  bool Expose = false;
  long long Number = 0;
};

struct PublicAccessConfig {
  bool Enabled = false;
  std::string Domain;
  std::optional<std::string> BaseDomain;
};

struct AppValues {
  std::string Name;
  core::Uuid ProjectID;
  std::optional<SourceConfig> Source;
  ContainerConfig Container;
  std::optional<std::vector<json::Value>> Secrets;
  std::optional<std::map<std::string, std::string>> Env;
  std::optional<std::vector<PortConfig>> Ports;  // absent encodes as null
  std::optional<PublicAccessConfig> PublicAccess;
  std::optional<std::string> ResourceTier;
};

struct ProjectValues {
  std::string Name;
  core::Uuid UserID;
};

struct RegistryConfig {
  std::string Username;
};

struct SSHConfig {
  std::string KeyName;
  std::string PrivateKey;
  std::optional<std::string> PublicKey;
};

struct IntegrationValues {
  core::Uuid UserID;
  std::string Type;
  std::string ResourceType;
  std::string Namespace;
  std::string Provider;
  std::string AuthType;
  std::optional<std::string> AccountID;
  std::optional<std::string> AccountName;
  std::optional<RegistryConfig> Docker;
  std::optional<SSHConfig> SSH;
  std::optional<std::string> AccessToken;
  std::optional<std::string> RefreshToken;
  std::optional<std::string> Expiry;
};

struct AppResource {
  BaseResource Base;
  AppValues Values;
};
struct ProjectResource {
  BaseResource Base;
  ProjectValues Values;
};
struct IntegrationResource {
  BaseResource Base;
  IntegrationValues Values;
};

// One cached resource: always exactly one of the four records.
class Resource {
 public:
  using Variant = std::variant<BaseResource, AppResource, ProjectResource, IntegrationResource>;
  Resource(Variant v) : v_(std::move(v)) {}  // NOLINT: implicit by design

  [[nodiscard]] const BaseResource& base() const;
  // The typed record when the resource is of that kind, else nullptr.
  template <typename T>
  [[nodiscard]] const T* as() const {
    return std::get_if<T>(&v_);
  }
  [[nodiscard]] const Variant& variant() const { return v_; }

  [[nodiscard]] const std::string& GetChartName() const { return base().ChartName; }
  [[nodiscard]] const std::string& GetChartVersion() const { return base().ChartVersion; }
  [[nodiscard]] const std::string& GetCreatedAt() const { return base().CreatedAt; }
  [[nodiscard]] const core::Uuid& GetID() const { return base().ID; }
  [[nodiscard]] const std::optional<std::string>& GetMessage() const { return base().Message; }
  [[nodiscard]] const std::string& GetStatus() const { return base().Status; }
  [[nodiscard]] const std::string& GetUpdatedAt() const { return base().UpdatedAt; }
  [[nodiscard]] const core::Uuid& GetUserID() const { return base().UserID; }
  [[nodiscard]] bool IsDeleted() const { return base().Deleted; }

 private:
  Variant v_;
};

// ---- JSON ------------------------------------------------------------------
// Encoded in declared field order with the omission rules of each record.
[[nodiscard]] json::Value toJSON(const BaseResource& r);
[[nodiscard]] json::Value toJSON(const AppValues& v);
[[nodiscard]] json::Value toJSON(const ProjectValues& v);
[[nodiscard]] json::Value toJSON(const IntegrationValues& v);
// A typed resource: the base members, then "values"; a plain base has none.
[[nodiscard]] json::Value toJSON(const Resource& r);

// Values of any kind, for the writers that create or update resources.
using AnyValues = std::variant<AppValues, ProjectValues, IntegrationValues, json::Value>;
[[nodiscard]] json::Value toJSON(const AnyValues& v);

// Decoding of the values column (lenient, as the platform decoder is).
[[nodiscard]] core::Result<AppValues> decodeAppValues(const json::Value& v);
[[nodiscard]] core::Result<ProjectValues> decodeProjectValues(const json::Value& v);
[[nodiscard]] core::Result<IntegrationValues> decodeIntegrationValues(const json::Value& v);

// Turns a subscription row (JSON text) into a record. An unknown chart name
// gives a plain BaseResource together with "unknown chart type: %s"; a
// values column that does not decode gives no resource.
struct ParsedResource {
  std::optional<Resource> resource;
  std::optional<core::Error> error;
};
[[nodiscard]] ParsedResource parseResource(std::string_view row);

// Makes a boolean "env" member decodable as "no environment map".
[[nodiscard]] std::string fixEnvBoolean(std::string_view text);

// The host label of an app's public address: "<slug>-<12 hex digits>", or
// empty when the name is empty or the id nil.
[[nodiscard]] std::string GetDeterministicPrefix(std::string_view name, const core::Uuid& id);
// "<host label>.<hosting domain>": the public domain an app gets when it
// names none.
[[nodiscard]] std::string DefaultPublicDomain(std::string_view name, const core::Uuid& id);
// "https://<host label>.<hosting domain>": the app's address, also when it
// has a custom domain.
[[nodiscard]] std::string AppAddress(std::string_view name, const core::Uuid& id);

// Is `url` an app address in the form AppAddress builds: "https://", a
// non-empty host label of a-z, 0-9 and "-", ".", then the hosting domain,
// itself a host name (dot-separated labels of letters, digits and "-", none
// empty or starting with "-")? Only such an address is handed to another
// program: never a file: URL or a word that reads as an option.
[[nodiscard]] bool isAppAddress(std::string_view url, std::string_view hostingDomain);

// A filter on apps: true for an app in the given project.
using AppFilter = std::function<bool(const AppResource&)>;
[[nodiscard]] AppFilter ByProject(const core::Uuid& projectID);

// The text shown for a secret value wherever resources are printed.
inline constexpr std::string_view kRedacted = "[REDACTED]";
// The resource as printed by commands: integration tokens and private keys
// are masked, everything else as toJSON gives it.
[[nodiscard]] json::Value toDisplayJSON(const Resource& r);

}  // namespace vt::resources
