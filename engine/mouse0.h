// Mouse position in back-page pixels, buttons and the (unused) engine cursor.
#pragma once

#include <cstdint>

struct vorn_bitmap;

extern vorn_bitmap* vorn_mouse_bmp;

void vorn_mouse_init();
void vorn_mouse_exit();
int vorn_get_mouse(int* x, int* y, int* buttons);  // any output may be null; buttons 1 left 2 right 4 middle
// Test seam: when set, vorn_get_mouse answers this instead of the platform's mouse.
extern int (*vorn_mouse_hook)(int* x, int* y, int* buttons);
void vorn_get_mouse_deltas(int* dx, int* dy);
void vorn_set_mouse(int x, int y);
void vorn_draw_mouse_cursor(vorn_bitmap* bitmap);
void vorn_hide_mouse();
void vorn_show_mouse();
void vorn_set_mouse_bmp(vorn_bitmap* bitmap);
void vorn_set_mouse_focus(int x, int y);
// Map a window position to back-page pixels through the destination rectangle.
void vorn_map_mouse(int wx, int wy, int* x, int* y);
