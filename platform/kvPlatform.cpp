// Placeholder until the platform layer lands.
namespace KV { namespace kvnPlatform { int kvPlatformPlaceholder = 0; } }
