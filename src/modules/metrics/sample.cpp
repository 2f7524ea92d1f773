/*
 * Writes a Sample and its parts as JSON. The lists are turned into arrays first, element by
 * element, and then moved into one outer object next to the plain figures. Optional values that
 * are absent become null instead of losing their key, so the outer object has the same keys for
 * every sample; only the battery object changes its shape.
 */
#include "modules/metrics/sample.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace metrics {
using core::json;

namespace {

// The JSON library would keep a NaN as a number in memory and write null only when dumping. Making
// it null here gives code that inspects the value the same answer as the text.
json real(double v) { return std::isfinite(v) ? json(v) : json(); }
json real(const std::optional<double>& v) { return v ? real(*v) : json(); }

json battery_json(const BatteryReading& b) {
  // Without a battery the object has this single key, so a reader must test "present" before
  // looking for the others.
  if (!b.present) return json{{"present", false}};
  return json{{"present", true},
              {"percent", real(b.percent)},
              {"status", b.status ? json(*b.status) : json()},
              {"power_w", real(b.power_w)}};
}

}  // namespace

json to_json(const DiskRate& d) {
  return json{{"name", d.name}, {"read_bps", real(d.read_bps)}, {"write_bps", real(d.write_bps)},
              {"util", real(d.util)}};
}

json disks_json(const std::vector<DiskRate>& disks) {
  // Starts as an explicit array because a default json is null: no disks must give [], not null.
  json out = json::array();
  for (const auto& d : disks) out.push_back(to_json(d));
  return out;
}

json to_json(const Sample& s) {
  // Explicit arrays for the same reason as in disks_json: a machine without a GPU reports an empty
  // list.
  json per_core = json::array(), ifaces = json::array(), temps = json::array(), gpu = json::array();
  for (double v : s.per_core) per_core.push_back(real(v));
  for (const auto& i : s.ifaces)
    ifaces.push_back(json{{"name", i.name},
                          {"rx_bps", real(i.rx_bps)},
                          {"tx_bps", real(i.tx_bps)},
                          {"rx_total", i.rx_total},
                          {"tx_total", i.tx_total}});
  for (const auto& t : s.temps) temps.push_back(to_json(t));
  for (const auto& g : s.gpu) gpu.push_back(to_json(g));
  json load = json::array();
  for (double v : s.load) load.push_back(real(v));
  // Integer figures go in as they are; doubles pass through real(), as they may be NaN or
  // infinite.
  return json{
      {"ts", s.ts},
      {"cpu", real(s.cpu)},
      {"per_core", std::move(per_core)},
      {"freq_mhz", s.freq_mhz},
      {"load", std::move(load)},
      {"mem_total", s.mem_total},
      {"mem_used", s.mem_used},
      {"mem_available", s.mem_available},
      {"mem_cached", s.mem_cached},
      {"mem_buffers", s.mem_buffers},
      {"swap_total", s.swap_total},
      {"swap_used", s.swap_used},
      {"pswpin", s.pswpin},
      {"pswpout", s.pswpout},
      {"psi_cpu", real(s.psi_cpu)},
      {"psi_mem", real(s.psi_mem)},
      {"psi_io", real(s.psi_io)},
      {"net_rx_bps", real(s.net_rx_bps)},
      {"net_tx_bps", real(s.net_tx_bps)},
      {"ifaces", std::move(ifaces)},
      {"disk_read_bps", real(s.disk_read_bps)},
      {"disk_write_bps", real(s.disk_write_bps)},
      {"disks", disks_json(s.disks)},
      {"cpu_temp", real(s.cpu_temp)},
      {"temps", std::move(temps)},
      {"gpu", std::move(gpu)},
      {"battery", battery_json(s.battery)},
      {"on_ac", s.on_ac ? json(*s.on_ac) : json()},
      {"throttle_count", s.throttle_count ? json(*s.throttle_count) : json()},
  };
}

}  // namespace metrics
