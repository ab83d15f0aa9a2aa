// Help entry point: the player shows no help pages.
void vexa_help_draw() {}
