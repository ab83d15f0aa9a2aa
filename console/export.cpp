// Export entry point: the player's exporter cannot be entered from a cart.
void vexa_export_draw() {}
