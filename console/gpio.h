// GPIO pins: 128 bytes of memory (0x5f80..0x5fff) with nothing behind them in the player.
#pragma once

#include <cstdint>

constexpr int VEXA_GPIO_BASE = 0x5f80;
constexpr int VEXA_GPIO_PINS = 128;

void gpio_open();
void gpio_close();
void gpio_write(int index, int value);  // index 0..127; others ignored
int gpio_read(int index);               // 0 for an index outside 0..127
