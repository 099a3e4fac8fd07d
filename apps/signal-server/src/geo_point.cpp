/*
 * Converts positions between JSON and GeoPoint, refusing input out of range and writing an absent
 * position as null.
 */
#include "geo_point.hpp"

#include <cmath>

namespace quorvale::signal {

std::optional<GeoPoint> read_geo(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto lat = value.find("lat");
  auto lng = value.find("lng");
  if (lat == value.end() || lng == value.end() || !lat->is_number() || !lng->is_number()) {
    return std::nullopt;
  }
  GeoPoint point{lat->get<double>(), lng->get<double>()};
  // The bounds are inclusive, so 90 and -180 pass. NaN compares false with any limit, hence the
  // isfinite tests.
  if (!std::isfinite(point.lat) || !std::isfinite(point.lng) || std::fabs(point.lat) > 90 ||
      std::fabs(point.lng) > 180) {
    return std::nullopt;
  }
  return point;
}

nlohmann::json geo_json(const std::optional<GeoPoint>& geo) {
  if (!geo) return nullptr;
  return {{"lat", geo->lat}, {"lng", geo->lng}};
}

}  // namespace quorvale::signal
