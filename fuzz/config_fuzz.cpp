// libFuzzer target: any bytes as the configuration file's text, read into keys and applied; what
// the writer makes of those keys must read back as the keys it writes, and any bytes as a value
// (a disc's file name) must come back exactly; the numbers applied stay within their ranges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/quorvale_config.h"
#include "config/run_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const ConfigMap cfg = config_parse(bytes);
    ConfigMap kept;
    for (const auto& kv : cfg)
        if (config_key_writable(kv.first)) kept.insert(kv);
    if (config_parse(config_text(cfg)) != kept) __builtin_trap();
    const ConfigMap one{{"last_disk_a", bytes}};
    if (config_parse(config_text(one)) != one) __builtin_trap();
    EmuAppParams params;
    ConfigSettings settings;
    config_apply(cfg, params, settings);
    // A number out of its key's range never reaches the settings.
    if (params.crtc_type < 0 || params.crtc_type > kCrtcTypeMax || params.latency_ms < kLatencyMsMin ||
        params.latency_ms > kLatencyMsMax || settings.volume_percent < 0 || settings.volume_percent > 100 ||
        settings.web_server_port == 0)
        __builtin_trap();
    return 0;
}
