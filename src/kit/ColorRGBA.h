#pragma once

namespace Wm4
{

/// Four float channels R, G, B, A; (0, 0, 0, 0) by default.
class ColorRGBA
{
public:
    // constexpr, so that the static constants are set before any static object reads them.
    constexpr ColorRGBA() : channel{0.0f, 0.0f, 0.0f, 0.0f} {}
    constexpr ColorRGBA(float r, float g, float b, float a) : channel{r, g, b, a} {}

    float R() const { return channel[0]; }
    float G() const { return channel[1]; }
    float B() const { return channel[2]; }
    float A() const { return channel[3]; }
    float& operator[](int i) { return channel[i]; }
    float operator[](int i) const { return channel[i]; }

    bool operator==(const ColorRGBA& c) const
    {
        return channel[0] == c.channel[0] && channel[1] == c.channel[1] &&
               channel[2] == c.channel[2] && channel[3] == c.channel[3];
    }
    bool operator!=(const ColorRGBA& c) const { return !(*this == c); }

    static const ColorRGBA WHITE;

private:
    float channel[4];
};

inline const ColorRGBA ColorRGBA::WHITE(1.0f, 1.0f, 1.0f, 1.0f);

}  // namespace Wm4
