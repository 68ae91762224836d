// The optional Windows services the engine may offer to set to manual start, and how Windows
// reports the installed ones. Only reads; built fresh on every call.
#pragma once

#include <array>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/platform.h"

namespace vantrel {

struct OptionalService {
    std::string_view name;  // the service key's name, compared exactly
    std::string_view why;   // the reason the catalogue shows
};

inline constexpr std::array<OptionalService, 6> optional_services = {{
    {"Fax", "Se usa solo con modems de fax; inutil en la practica."},
    {"MapsBroker", "Descarga de mapas sin conexion; solo lo usan apps de Mapas."},
    {"RetailDemo", "Modo demostracion para tiendas."},
    {"WMPNetworkSvc", "Uso compartido de Windows Media Player en red."},
    {"lfsvc", "Servicio de geolocalizacion; algunas apps de clima/mapas lo piden."},
    {"PhoneSvc", "Integracion de telefonia de Windows."},
}};

// One installed service of that list, as Win32_Service reports it.
struct ServiceItem {
    static constexpr std::string_view json_name = "ServiceItem";
    std::string name;
    std::string display;
    std::string start_mode;  // "Auto", "Manual", "Disabled"...
    std::string state;       // "Running", "Stopped"...
    bool operator==(const ServiceItem&) const = default;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, ServiceItem>
void for_each_field(R& r, V&& v) {
    v("name", r.name);
    v("display", r.display);
    v("start_mode", r.start_mode);
    v("state", r.state);
}

// The script that prints the installed optional services as one JSON array.
std::string services_query_script();

// Reads that script's output: an array of objects with the four keys or of arrays of four
// strings; anything else, or nothing, is no service at all.
std::vector<ServiceItem> parse_services_json(std::string_view text);

// The installed optional services in the order PowerShell lists them; empty when PowerShell
// fails or prints something else.
std::vector<ServiceItem> list_services(platform::Platform& os);

// Appends the services' JSON array.
void write_services_json(const std::vector<ServiceItem>& items, std::string& out);

}  // namespace vantrel
