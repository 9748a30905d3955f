// One row of the resource subscription's result set as the platform sends
// it: the bookkeeping columns and an app's values (every tenth row is a
// project's).
#pragma once

#include <string>

#include "core/uuid.h"
#include "json/value.h"

namespace vt::bench {

inline json::Value resourceRow(int i, const std::string& user, const std::string& project) {
  json::Value values = {{"name", "app-" + std::to_string(i)},
                        {"projectId", project},
                        {"container", {{"image", "registry.local.test/app:" + std::to_string(i)}}},
                        {"env", {{"A", "1"}, {"DATABASE_URL", "postgres://db/app"}}},
                        {"ports", json::Value::array({{{"expose", true}, {"number", 8080}}})},
                        {"publicAccess", {{"enabled", true}, {"domain", ""}}},
                        {"resourceTier", "t1"}};
  return {{"id", core::Uuid::newV4().toString()},
          {"user_id", user},
          {"chart_name", i % 10 == 0 ? "vantora-project" : "vantora-app"},
          {"chart_version", "0.0"},
          {"values", values},
          {"status", "synced"},
          {"message", nullptr},
          {"created_at", "2024-01-01T00:00:00Z"},
          {"updated_at", "2024-01-01T00:00:00Z"},
          {"deleted", false}};
}

}  // namespace vt::bench
