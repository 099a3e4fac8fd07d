/*
 * Exposes the `Updater` as two commands and turns its results into JSON answers, passing its
 * errors on to the caller.
 */
#include "updater/commands.hpp"

#include "bridge/command_table.hpp"
#include "updater/updater.hpp"

namespace quorvale::updater {
namespace {

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Result<Json> check_for_update(Updater& updater) {
  auto offer = updater.check();
  if (!offer) return offer.take_error();
  // A successful check without an offer means there is nothing newer, which is answered with null
  // and not with an error.
  if (!offer.value()) return Json(nullptr);
  const UpdateOffer& update = *offer.value();
  Json answer = Json::object();
  answer["version"] = update.version;
  answer["currentVersion"] = updater.config().current_version;
  // An offer without a date or notes still has both keys, set to null.
  answer["date"] = optional_text(update.date);
  answer["body"] = optional_text(update.notes);
  return answer;
}

Result<Json> download_and_install(Updater& updater, std::string version) {
  if (auto installed = updater.download_and_install(version); !installed) return installed.take_error();
  return Json(nullptr);
}

}  // namespace

void register_updater_commands(CommandTable& table) {
  // The names follow the handler's parameters in order: `updater` is found in the state, `version`
  // is read from the call's arguments.
  table.add("plugin:updater|check", {"updater"}, &check_for_update);
  table.add("plugin:updater|download_and_install", {"updater", "version"}, &download_and_install);
}

}  // namespace quorvale::updater
