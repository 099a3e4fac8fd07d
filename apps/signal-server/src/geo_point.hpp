#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvale::signal {

// A position in degrees, as clients announce it.
struct GeoPoint {
  double lat = 0;
  double lng = 0;
};

// Accepts {lat, lng} numbers within the valid degree ranges.
std::optional<GeoPoint> read_geo(const nlohmann::json& value);
nlohmann::json geo_json(const std::optional<GeoPoint>& geo);

}  // namespace quorvale::signal
