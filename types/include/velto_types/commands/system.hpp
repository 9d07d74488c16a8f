#pragma once
// Payloads of the commands on the device as a whole: its current run, its
// requests, configuration values, notifications, state, Wi-Fi, time and
// information.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::system {

// Pause, resume, stop or abort of the device's current run. Shares its short
// name with the command enum, so its reader messages say "struct Command".
struct Command {
  Uuid request_uuid;
  enums::CurrentRunCommand run_command{};

  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(Command, (request_uuid, "requestUuid"), (run_command, "runCommand"))
};

struct GetRequest {
  Uuid request_uuid;
  VELTO_RECORD(GetRequest, (request_uuid, "requestUuid"))
};

struct GetRequests {
  Uuid request_uuid;
  VELTO_RECORD(GetRequests, (request_uuid, "requestUuid"))
};

// Settings with their texts, kept in the declaration order of the settings.
struct SetConfigurationValues {
  Uuid request_uuid;
  std::map<enums::ConfigurationValue, std::string> configuration_values;
  VELTO_RECORD(SetConfigurationValues, (request_uuid, "requestUuid"), (configuration_values, "configurationValues"))
};

struct GetAllConfigurationValues {
  Uuid request_uuid;
  VELTO_RECORD(GetAllConfigurationValues, (request_uuid, "requestUuid"))
};

struct RemoveConfigurationValues {
  Uuid request_uuid;
  std::set<enums::ConfigurationValue> configuration_values;
  VELTO_RECORD(RemoveConfigurationValues, (request_uuid, "requestUuid"), (configuration_values, "configurationValues"))
};

struct GetNotifications {
  Uuid request_uuid;
  std::uint32_t last_n = 0;
  VELTO_RECORD(GetNotifications, (request_uuid, "requestUuid"), (last_n, "lastN"))
};

struct Refresh {
  Uuid request_uuid;
  VELTO_RECORD(Refresh, (request_uuid, "requestUuid"))
};

struct GetState {
  Uuid request_uuid;
  VELTO_RECORD(GetState, (request_uuid, "requestUuid"))
};

struct FactoryReset {
  Uuid request_uuid;
  bool hard_reset = false;
  VELTO_RECORD(FactoryReset, (request_uuid, "requestUuid"), (hard_reset, "hardReset"))
};

// The passphrase is read as the device sends it but never shown: printed JSON
// and debug texts carry the mask in its place.
struct ConnectWifi {
  Uuid request_uuid;
  std::string ssid;
  std::string passphrase;
  VELTO_RECORD(ConnectWifi, (request_uuid, "requestUuid"), (ssid, "ssid"), (passphrase, "passphrase", json::masked))
};

struct ForgetWifi {
  Uuid request_uuid;
  VELTO_RECORD(ForgetWifi, (request_uuid, "requestUuid"))
};

struct GetWifiSSIDs {
  Uuid request_uuid;
  VELTO_RECORD(GetWifiSSIDs, (request_uuid, "requestUuid"))
};

struct GetWifiStatus {
  Uuid request_uuid;
  VELTO_RECORD(GetWifiStatus, (request_uuid, "requestUuid"))
};

// `time` stays the text the device used; it is not interpreted.
struct SetTime {
  Uuid request_uuid;
  std::string time;
  VELTO_RECORD(SetTime, (request_uuid, "requestUuid"), (time, "time"))
};

struct GetTime {
  Uuid request_uuid;
  VELTO_RECORD(GetTime, (request_uuid, "requestUuid"))
};

struct GetTimezones {
  Uuid request_uuid;
  VELTO_RECORD(GetTimezones, (request_uuid, "requestUuid"))
};

struct GetInfo {
  Uuid request_uuid;
  VELTO_RECORD(GetInfo, (request_uuid, "requestUuid"))
};

struct CaptureDisplay {
  VELTO_EMPTY_RECORD(CaptureDisplay)
};

}  // namespace velto_types::commands::system
