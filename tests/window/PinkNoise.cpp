// A JACK client that plays stereo pink noise (Paul Kellet's filter over white noise) at about
// -20 dBFS RMS: real programme for the window tests, whose spectrum moves everywhere, unlike a
// steady tone.
//
//   tiru2_pink_noise [CLIENT_NAME]     (runs until it is stopped)

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace
{
std::atomic<bool> running{true};

struct Pink
{
    std::uint32_t seed = 22222u;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;

    float next()
    {
        seed = seed * 1664525u + 1013904223u;
        const float white = static_cast<float>(static_cast<std::int32_t>(seed)) * (1.0f / 2147483648.0f);
        b0 = 0.99765f * b0 + white * 0.0990460f;
        b1 = 0.96300f * b1 + white * 0.2965164f;
        b2 = 0.57000f * b2 + white * 1.0526913f;
        return 0.05f * (b0 + b1 + b2 + white * 0.1848f);
    }
};

struct Client
{
    jack_port_t* ports[2] = {nullptr, nullptr};
    Pink pink[2];
};

int process(jack_nframes_t frames, void* arg)
{
    auto* client = static_cast<Client*>(arg);
    for (int c = 0; c < 2; ++c)
    {
        auto* out = static_cast<float*>(jack_port_get_buffer(client->ports[c], frames));
        for (jack_nframes_t i = 0; i < frames; ++i)
            out[i] = client->pink[c].next();
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const char* name = argc > 1 ? argv[1] : "pink";
    jack_status_t status{};
    jack_client_t* jack = jack_client_open(name, JackNoStartServer, &status);
    if (jack == nullptr)
    {
        std::fprintf(stderr, "tiru2_pink_noise: no JACK server (status 0x%x)\n",
                     static_cast<unsigned>(status));
        return 1;
    }
    Client client;
    client.pink[1].seed = 33333u;
    client.ports[0] = jack_port_register(jack, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    client.ports[1] = jack_port_register(jack, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (client.ports[0] == nullptr || client.ports[1] == nullptr ||
        jack_set_process_callback(jack, process, &client) != 0 || jack_activate(jack) != 0)
    {
        std::fprintf(stderr, "tiru2_pink_noise: could not start\n");
        jack_client_close(jack);
        return 1;
    }
    std::signal(SIGTERM, [](int) { running = false; });
    std::signal(SIGINT, [](int) { running = false; });
    while (running)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    jack_deactivate(jack);
    jack_client_close(jack);
    return 0;
}
