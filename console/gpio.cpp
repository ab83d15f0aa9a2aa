/*
 * Keeps pins as bytes in pstate.ram, so a written value loses its higher bits: 256 reads back as
 * 0.
 */
#include "console/gpio.h"

#include "console/vexa.h"

void gpio_open() {}
void gpio_close() {}

void gpio_write(int index, int value) {
  if (index < 0 || index >= VEXA_GPIO_PINS) return;
  pstate.ram[VEXA_GPIO_BASE + index] = (uint8_t)value;
}

int gpio_read(int index) {
  if (index < 0 || index >= VEXA_GPIO_PINS) return 0;
  return pstate.ram[VEXA_GPIO_BASE + index];
}
