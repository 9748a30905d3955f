/*
 * Turns resource records into JSON and back, and builds and checks the public address of an app. A
 * subscription row goes through parseResource: decodeRow reads the bookkeeping columns and keeps
 * "values" raw, decodeValues (app rows first pass through fixEnvBoolean) hands that to the typed
 * decoder picked by chart name, and typedResult wraps the outcome. Encoding goes the other way
 * through the toJSON overloads, which visit the Resource variant, and toDisplayJSON masks secrets
 * on a copy first. The only shared state is the chart table, built once and never changed.
 */
#include "resources/model.h"

#include <utility>

#include "core/settings.h"
#include "core/utf8.h"
#include "crypto/crypto.h"
#include "json/decode.h"
#include "json/decode_error.h"
#include "json/encode.h"
#include "json/parse.h"

namespace vt::resources {

const std::map<std::string, ChartInfo>& Charts() {
  // A function-local static is initialised once, on first call, even when several threads call at
  // the same time, so every caller gets the same table.
  static const std::map<std::string, ChartInfo> table = {
      {"project", {"vantora-project", "0.0"}},       {"app", {"vantora-app", "0.0"}},
      {"credential", {"vantora-credential", "0.0"}}, {"cert", {"vantora-cert", "0.0"}},
      {"volume", {"vantora-volume", "0.0"}},         {"dns", {"vantora-dns", "0.0"}},
      {"s3-key", {"vantora-s3-key", "0.0"}},         {"s3-bucket", {"vantora-s3-bucket", "0.0"}},
  };
  return table;
}

// Uses map::at, so a kind word missing from the table throws std::out_of_range instead of
// inserting an entry.
const ChartInfo& chartFor(std::string_view kind) { return Charts().at(std::string(kind)); }

const BaseResource& Resource::base() const {
  // The returned reference points into v_, so it stays valid only as long as this Resource does.
  return std::visit(
      [](const auto& r) -> const BaseResource& {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, BaseResource>) {
          return r;
        } else {
          return r.Base;
        }
      },
      v_);
}

// ---- encoding ----------------------------------------------------------------

namespace {

// An absent optional leaves the key out entirely. This differs from "message" in
// toJSON(BaseResource) and "ports" in toJSON(AppValues), which are written as an explicit null.
void putOptional(json::Value& obj, const char* key, const std::optional<std::string>& v) {
  if (v) obj[key] = *v;
}

json::Value toJSON(const SourceConfig& s) {
  json::Value o = json::Value::object();
  o["enabled"] = s.Enabled;
  putOptional(o, "url", s.URL);
  putOptional(o, "ref", s.Ref);
  putOptional(o, "secretName", s.SecretName);
  putOptional(o, "type", s.Type);
  return o;
}

json::Value toJSON(const ContainerConfig& c) {
  json::Value o = json::Value::object();
  o["image"] = c.Image;
  putOptional(o, "pullSecretName", c.PullSecretName);
  return o;
}

json::Value toJSON(const PublicAccessConfig& p) {
  json::Value o = json::Value::object();
  o["enabled"] = p.Enabled;
  o["domain"] = p.Domain;
  putOptional(o, "baseDomain", p.BaseDomain);
  return o;
}

}  // namespace

json::Value toJSON(const BaseResource& r) {
  json::Value o = json::Value::object();
  o["id"] = r.ID.toString();
  o["user_id"] = r.UserID.toString();
  o["chart_name"] = r.ChartName;
  o["chart_version"] = r.ChartVersion;
  o["status"] = r.Status;
  // "message" is always present: the text when set, otherwise JSON null.
  o["message"] = r.Message ? json::Value(*r.Message) : json::Value(nullptr);
  o["created_at"] = r.CreatedAt;
  o["updated_at"] = r.UpdatedAt;
  o["deleted"] = r.Deleted;
  return o;
}

json::Value toJSON(const AppValues& v) {
  json::Value o = json::Value::object();
  o["name"] = v.Name;
  o["projectId"] = v.ProjectID.toString();
  if (v.Source) o["source"] = toJSON(*v.Source);
  o["container"] = toJSON(v.Container);
  if (v.Secrets) {
    json::Value list = json::Value::array();
    // Each secret object goes through json::sortKeysDeep, while the enclosing record keeps its
    // insertion order.
    for (const auto& s : *v.Secrets) list.push_back(json::sortKeysDeep(s));
    o["secrets"] = std::move(list);
  }
  if (v.Env) o["env"] = json::objectFromMap(*v.Env);
  if (v.Ports) {
    json::Value list = json::Value::array();
    for (const auto& p : *v.Ports) {
      json::Value po = json::Value::object();
      po["expose"] = p.Expose;
      po["number"] = p.Number;
      list.push_back(std::move(po));
    }
    o["ports"] = std::move(list);
  } else {
    // Absent ports encode as null, while the other absent optionals of AppValues are left out.
    o["ports"] = nullptr;
  }
  if (v.PublicAccess) o["publicAccess"] = toJSON(*v.PublicAccess);
  putOptional(o, "resourceTier", v.ResourceTier);
  return o;
}

json::Value toJSON(const ProjectValues& v) {
  json::Value o = json::Value::object();
  o["name"] = v.Name;
  o["userId"] = v.UserID.toString();
  return o;
}

json::Value toJSON(const IntegrationValues& v) {
  json::Value o = json::Value::object();
  o["userId"] = v.UserID.toString();
  o["type"] = v.Type;
  o["resource_type"] = v.ResourceType;
  o["namespace"] = v.Namespace;
  o["provider"] = v.Provider;
  o["auth_type"] = v.AuthType;
  putOptional(o, "account_id", v.AccountID);
  putOptional(o, "account_name", v.AccountName);
  if (v.Docker) {
    json::Value d = json::Value::object();
    d["username"] = v.Docker->Username;
    o["docker"] = std::move(d);
  }
  if (v.SSH) {
    json::Value s = json::Value::object();
    s["keyName"] = v.SSH->KeyName;
    s["privateKey"] = v.SSH->PrivateKey;
    putOptional(s, "publicKey", v.SSH->PublicKey);
    o["ssh"] = std::move(s);
  }
  putOptional(o, "access_token", v.AccessToken);
  putOptional(o, "refresh_token", v.RefreshToken);
  putOptional(o, "expiry", v.Expiry);
  return o;
}

json::Value toJSON(const Resource& r) {
  return std::visit(
      [](const auto& typed) -> json::Value {
        if constexpr (std::is_same_v<std::decay_t<decltype(typed)>, BaseResource>) {
          return toJSON(typed);
        } else {
          // The base members come first; "values" is then added to that same object.
          json::Value o = toJSON(typed.Base);
          o["values"] = toJSON(typed.Values);
          return o;
        }
      },
      r.variant());
}

json::Value toJSON(const AnyValues& v) {
  return std::visit(
      [](const auto& x) -> json::Value {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, json::Value>) {
          // Raw JSON values pass through unchanged, so callers of the untyped writers send exactly
          // what they built.
          return x;
        } else {
          return toJSON(x);
        }
      },
      v);
}

json::Value toDisplayJSON(const Resource& r) {
  const auto* integration = r.as<IntegrationResource>();
  if (integration == nullptr) return toJSON(r);
  // The masking works on a copy, so the cached record, which readers may share, is never changed.
  IntegrationResource masked = *integration;
  auto mask = [](std::optional<std::string>& s) {
    // Only tokens that are present are masked, so an absent token stays absent rather than turning
    // into "[REDACTED]".
    if (s) s = std::string(kRedacted);
  };
  mask(masked.Values.AccessToken);
  mask(masked.Values.RefreshToken);
  // The private key is masked whenever an SSH block exists, even when it is empty; the public key
  // and the docker username are shown as they are.
  if (masked.Values.SSH) masked.Values.SSH->PrivateKey = std::string(kRedacted);
  return toJSON(Resource(std::move(masked)));
}

// ---- decoding ----------------------------------------------------------------

namespace {

// Every member that reaches an optional field is applied in turn: null
// makes the field absent, anything else goes to `apply`.
template <typename T, typename Apply>
core::Result<void> eachOptional(const json::Value& obj, std::string_view field, std::optional<T>& out, Apply apply) {
  return json::forEachField(obj, field, [&](const json::Value& v) -> core::Result<void> {
    // A null member resets the field, even when an earlier member for the same field had already
    // set it.
    if (v.is_null()) {
      out.reset();
      return {};
    }
    return apply(v);
  });
}

core::Result<void> getOptString(const json::Value& obj, std::string_view field, std::optional<std::string>& out) {
  return eachOptional(obj, field, out, [&](const json::Value& v) -> core::Result<void> {
    if (!v.is_string()) return core::fail(json::fieldTypeError(v, field, "string"));
    out = v.get<std::string>();
    return {};
  });
}

// An object-valued member decoded by `decode` into an optional record; a
// second object for the field decodes into the same record.
template <typename T, typename F>
core::Result<void> getOptObject(const json::Value& obj, std::string_view field, std::optional<T>& out, F decode) {
  return eachOptional(obj, field, out, [&](const json::Value& v) -> core::Result<void> {
    if (!v.is_object()) return core::fail(json::fieldTypeError(v, field, "object"));
    // Starts from the record built so far, or from a default record, so the decoder fills in that
    // record rather than a fresh one.
    T rec = out.value_or(T{});
    VT_TRY(decode(v, rec));
    out = std::move(rec);
    return {};
  });
}

core::Result<void> decodeSource(const json::Value& v, SourceConfig& s) {
  VT_TRY(json::getBool(v, "enabled", s.Enabled));
  VT_TRY(getOptString(v, "url", s.URL));
  VT_TRY(getOptString(v, "ref", s.Ref));
  VT_TRY(getOptString(v, "secretName", s.SecretName));
  return getOptString(v, "type", s.Type);
}

core::Result<void> decodePublicAccess(const json::Value& v, PublicAccessConfig& p) {
  VT_TRY(json::getBool(v, "enabled", p.Enabled));
  VT_TRY(json::getString(v, "domain", p.Domain));
  return getOptString(v, "baseDomain", p.BaseDomain);
}

core::Result<void> decodePorts(const json::Value& obj, std::optional<std::vector<PortConfig>>& out) {
  return eachOptional(obj, "ports", out, [&](const json::Value& v) -> core::Result<void> {
    if (!v.is_array()) return core::fail(json::fieldTypeError(v, "ports", "[]PortConfig"));
    std::vector<PortConfig> ports;
    // A null item becomes a default port {Expose=false, Number=0}. For example, [null,
    // {"expose":true,"number":80}] gives two ports, and a non-object item such as 5 fails the
    // whole field.
    for (const auto& item : v) {
      PortConfig p;
      if (!item.is_null()) {
        if (!item.is_object()) return core::fail(json::fieldTypeError(item, "ports", "PortConfig"));
        VT_TRY(json::getBool(item, "expose", p.Expose));
        VT_TRY(json::getInt(item, "number", p.Number));
      }
      ports.push_back(p);
    }
    out = std::move(ports);
    return {};
  });
}

core::Result<void> decodeSecrets(const json::Value& obj, std::optional<std::vector<json::Value>>& out) {
  return eachOptional(obj, "secrets", out, [&](const json::Value& v) -> core::Result<void> {
    if (!v.is_array()) return core::fail(json::fieldTypeError(v, "secrets", "[]map[string]interface {}"));
    std::vector<json::Value> items;
    for (const auto& item : v) {
      // Null items are kept as JSON null entries; any other non-object item fails the whole list.
      if (!item.is_null() && !item.is_object())
        return core::fail(json::fieldTypeError(item, "secrets", "map[string]interface {}"));
      items.push_back(item);
    }
    out = std::move(items);
    return {};
  });
}

core::Result<void> decodeContainer(const json::Value& obj, ContainerConfig& out) {
  return json::forEachField(obj, "container", [&](const json::Value& v) -> core::Result<void> {
    // Container is not optional: a null member leaves the container as it was instead of clearing
    // it.
    if (v.is_null()) return {};
    if (!v.is_object()) return core::fail(json::fieldTypeError(v, "container", "resources.ContainerConfig"));
    VT_TRY(json::getString(v, "image", out.Image));
    return getOptString(v, "pullSecretName", out.PullSecretName);
  });
}

}  // namespace

core::Result<AppValues> decodeAppValues(const json::Value& v) {
  VT_TRY(json::requireObject(v, "resources.AppValues"));
  AppValues a;
  // A null document that passes requireObject gives default values without reading any field. The
  // other two decoders and decodeRow follow the same rule.
  if (v.is_null()) return a;
  VT_TRY(json::getString(v, "name", a.Name));
  VT_TRY(json::getUuid(v, "projectId", a.ProjectID));
  VT_TRY(getOptObject(v, "source", a.Source, decodeSource));
  VT_TRY(decodeContainer(v, a.Container));
  VT_TRY(decodeSecrets(v, a.Secrets));
  VT_TRY(json::getStringMap(v, "env", a.Env));
  VT_TRY(decodePorts(v, a.Ports));
  VT_TRY(getOptObject(v, "publicAccess", a.PublicAccess, decodePublicAccess));
  VT_TRY(getOptString(v, "resourceTier", a.ResourceTier));
  return a;
}

core::Result<ProjectValues> decodeProjectValues(const json::Value& v) {
  VT_TRY(json::requireObject(v, "resources.ProjectValues"));
  ProjectValues p;
  if (v.is_null()) return p;
  VT_TRY(json::getString(v, "name", p.Name));
  VT_TRY(json::getUuid(v, "userId", p.UserID));
  return p;
}

core::Result<IntegrationValues> decodeIntegrationValues(const json::Value& v) {
  VT_TRY(json::requireObject(v, "resources.IntegrationValues"));
  IntegrationValues i;
  if (v.is_null()) return i;
  VT_TRY(json::getUuid(v, "userId", i.UserID));
  VT_TRY(json::getString(v, "type", i.Type));
  VT_TRY(json::getString(v, "resource_type", i.ResourceType));
  VT_TRY(json::getString(v, "namespace", i.Namespace));
  VT_TRY(json::getString(v, "provider", i.Provider));
  VT_TRY(json::getString(v, "auth_type", i.AuthType));
  VT_TRY(getOptString(v, "account_id", i.AccountID));
  VT_TRY(getOptString(v, "account_name", i.AccountName));
  VT_TRY(getOptObject(v, "docker", i.Docker, [](const json::Value& d, RegistryConfig& r) {
    return json::getString(d, "username", r.Username);
  }));
  VT_TRY(getOptObject(v, "ssh", i.SSH, [](const json::Value& s, SSHConfig& r) -> core::Result<void> {
    VT_TRY(json::getString(s, "keyName", r.KeyName));
    VT_TRY(json::getString(s, "privateKey", r.PrivateKey));
    return getOptString(s, "publicKey", r.PublicKey);
  }));
  VT_TRY(getOptString(v, "access_token", i.AccessToken));
  VT_TRY(getOptString(v, "refresh_token", i.RefreshToken));
  VT_TRY(getOptString(v, "expiry", i.Expiry));
  return i;
}

namespace {

// The row form: the bookkeeping columns and the raw values column.
struct ResourceData {
  BaseResource base;
  std::optional<json::Value> values;  // absent when the row has no member
};

core::Result<ResourceData> decodeRow(std::string_view row) {
  VT_TRY_ASSIGN(json::Value v, json::parseRecord(row));
  VT_TRY(json::requireObject(v, "resources.resourceData"));
  ResourceData d;
  if (v.is_null()) return d;
  BaseResource& b = d.base;
  VT_TRY(json::getUuid(v, "id", b.ID));
  VT_TRY(json::getUuid(v, "user_id", b.UserID));
  VT_TRY(json::getString(v, "chart_name", b.ChartName));
  VT_TRY(json::getString(v, "chart_version", b.ChartVersion));
  VT_TRY(json::getString(v, "status", b.Status));
  VT_TRY(getOptString(v, "message", b.Message));
  VT_TRY(json::getString(v, "created_at", b.CreatedAt));
  VT_TRY(json::getString(v, "updated_at", b.UpdatedAt));
  VT_TRY(json::getBool(v, "deleted", b.Deleted));
  // A "values": null member is kept as a present null, unlike a row with no "values" member at
  // all, which decodeValues rejects.
  if (const json::Value* raw = json::findField(v, "values")) d.values = *raw;
  return d;
}

// The values column as the typed decoders see it; a row without one is
// an empty document, which no record decodes from.
template <typename T, typename Decode>
core::Result<T> decodeValues(const std::optional<json::Value>& raw, Decode decode, bool fixEnv) {
  if (!raw) return core::fail("unexpected end of JSON input");
  // Only app rows take the detour: the raw value is encoded to text, any boolean "env" is
  // rewritten to null, and the text is parsed again. As a result, "env": true decodes as no
  // environment map instead of failing as a type error.
  if (!fixEnv) return decode(*raw);
  VT_TRY_ASSIGN(json::Value fixed, json::parseRecord(fixEnvBoolean(json::encode(*raw))));
  return decode(fixed);
}

template <typename Typed, typename T>
ParsedResource typedResult(BaseResource base, core::Result<T> values, std::string_view kind) {
  // A values column that does not decode drops the resource entirely. The error names the kind
  // word passed in, which is "integration" for credential rows.
  if (!values)
    return {std::nullopt, core::Error::wrap(fmt::format("failed to unmarshal {} values", kind), values.error())};
  return {Resource(Typed{std::move(base), std::move(*values)}), std::nullopt};
}

}  // namespace

ParsedResource parseResource(std::string_view row) {
  auto data = decodeRow(row);
  if (!data) return {std::nullopt, core::Error::wrap("failed to unmarshal resource data", data.error())};
  // This is a copy because data->base is moved into the Resource on the same line that formats the
  // unknown-chart error, and that move happens first.
  const std::string chart = data->base.ChartName;
  if (chart == "vantora-app") {
    return typedResult<AppResource>(std::move(data->base), decodeValues<AppValues>(data->values, decodeAppValues, true),
                                    "app");
  }
  if (chart == "vantora-project") {
    return typedResult<ProjectResource>(
        std::move(data->base), decodeValues<ProjectValues>(data->values, decodeProjectValues, false), "project");
  }
  if (chart == "vantora-credential") {
    return typedResult<IntegrationResource>(
        std::move(data->base), decodeValues<IntegrationValues>(data->values, decodeIntegrationValues, false),
        "integration");
  }
  // These charts keep only the base record, and their values column is discarded.
  if (chart == "vantora-dns" || chart == "vantora-s3-key" || chart == "vantora-volume" ||
      chart == "vantora-s3-bucket") {
    return {Resource(std::move(data->base)), std::nullopt};
  }
  // Any chart name not listed above, including the table's cert chart, still yields its base
  // record, but together with an error.
  return {Resource(std::move(data->base)), core::errorf("unknown chart type: {}", chart)};
}

std::string fixEnvBoolean(std::string_view text) {
  // The four rules cover "env" followed by a boolean with zero or one space after the colon. Other
  // spacing is not matched.
  static const std::pair<std::string_view, std::string_view> kRules[] = {
      {R"("env": false)", R"("env": null)"},
      {R"("env": true)", R"("env": null)"},
      {R"("env":false)", R"("env":null)"},
      {R"("env":true)", R"("env":null)"},
  };
  std::string out(text);
  // Each rule is a full left-to-right, non-overlapping replace over the result of the previous
  // rule. For example, {"env":true,"a":1} becomes {"env":null,"a":1}.
  for (const auto& [from, to] : kRules) {
    std::string next;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = out.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
      next.append(out, pos, hit - pos);
      next.append(to);
    }
    next.append(out, pos, std::string::npos);
    out = std::move(next);
  }
  return out;
}

std::string GetDeterministicPrefix(std::string_view name, const core::Uuid& id) {
  if (name.empty() || id.isNil()) return "";
  // The hash input uses the trimmed name, but the slug below is built from the untrimmed name, so
  // " My App" gets the slug "-my-app".
  const std::string input = fmt::format("{}-{}", core::trimSpace(name), id.toString());
  // The first 12 hex characters, which are the first 6 bytes of the SHA-256 digest, so the label
  // changes whenever the name or the id does.
  const std::string digits = crypto::hexEncode(crypto::sha256(input)).substr(0, 12);
  std::string slug;
  // Spaces become '-' and every other character outside a-z, 0-9 and '-' is dropped. So "My App!"
  // gives "my-app", and a name made only of dropped characters gives the label "-<digits>".
  for (char c : core::toLower(name)) {
    if (c == ' ') c = '-';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') slug.push_back(c);
  }
  return fmt::format("{}-{}", slug, digits);
}

std::string DefaultPublicDomain(std::string_view name, const core::Uuid& id) {
  // When the name is empty or the id is nil, the prefix is empty, so the result begins with ".".
  return fmt::format("{}.{}", GetDeterministicPrefix(name, id), core::serviceSettings().hostingDomain);
}

std::string AppAddress(std::string_view name, const core::Uuid& id) {
  return "https://" + DefaultPublicDomain(name, id);
}

namespace {

bool isHostName(std::string_view host) {
  // Labels are split on '.', and an empty label (from a leading, trailing or doubled dot) or a
  // label starting with '-' rejects the name. For example, "host.io" passes, while "host.io." and
  // "a..b" fail. Labels may end with '-', and no length limit is checked.
  if (host.empty()) return false;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.front() == '-') return false;
    for (char c : label) {
      const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!letterOrDigit && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

}  // namespace

bool isAppAddress(std::string_view url, std::string_view hostingDomain) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme) || !isHostName(hostingDomain)) return false;
  url.remove_prefix(kScheme.size());
  // Requiring more than the domain plus one character guarantees that, after the domain is
  // stripped, at least a '.' and one label character remain. That makes url.back() valid and the
  // label non-empty.
  if (url.size() <= hostingDomain.size() + 1 || !url.ends_with(hostingDomain)) return false;
  url.remove_suffix(hostingDomain.size());
  if (url.back() != '.') return false;
  url.remove_suffix(1);
  for (char c : url) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

AppFilter ByProject(const core::Uuid& projectID) {
  // The project id is captured by value, so the filter stays usable after the argument is gone.
  return [projectID](const AppResource& app) { return app.Values.ProjectID == projectID; };
}

}  // namespace vt::resources
