// Memory access of the script API: peek, poke and block copies and fills.
#include "console/api_system.h"

#include "console/api.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/vexa.h"
#include "engine/p_common.h"
#include "vm/lua1_aux.h"

// Gives scripts byte, four-byte and block access to memory. Each access passes pstate and its
// ram_cart to the vexa_ memory functions, and the code here only converts arguments and adjusts
// the CPU cost.
int vx_peek(lua_State* L) {
  if (lua_gettop(L) == 1) refund_cpu(-2);
  vx_push_int(L, vexa_peek(&pstate, pstate.ram_cart, vx_int_arg(L, 1)));
  return 1;
}

int vx_poke(lua_State* L) {
  if (lua_gettop(L) == 2) refund_cpu(-3);
  vexa_poke(&pstate, pstate.ram_cart, vx_int_arg(L, 1), vx_int_arg(L, 2));
  return 0;
}

int vx_peek4(lua_State* L) {
  refund_cpu(-2);
  int a = vx_int_arg(L, 1);
  uint32_t v = 0;
  // The lowest address holds the lowest byte: 00 80 01 00 reads as 0x00018000, or 1.5. vx_poke4
  // writes in the same order.
  for (int i = 0; i < 4; i++) v |= (uint32_t)vexa_peek(&pstate, pstate.ram_cart, a + i) << (8 * i);
  vx_push_raw(L, (int32_t)v);
  return 1;
}

int vx_poke4(lua_State* L) {
  if (lua_gettop(L) == 2) refund_cpu(-2);
  int a = vx_int_arg(L, 1);
  uint32_t v = (uint32_t)vx_raw_arg(L, 2);
  for (int i = 0; i < 4; i++) vexa_poke(&pstate, pstate.ram_cart, a + i, (int)((v >> (8 * i)) & 255));
  return 0;
}

int vx_memcpy(lua_State* L) {
  int len = vx_int_arg(L, 3);
  // The cost grows with length: 64 bytes are charged 65 here and 32 in vx_memset.
  spend_cpu(len + 1);
  vexa_memcpy(&pstate, pstate.ram_cart, vx_int_arg(L, 1), vx_int_arg(L, 2), len);
  return 0;
}

int vx_memset(lua_State* L) {
  int len = vx_int_arg(L, 3);
  spend_cpu((len + 1) / 2);
  vexa_memset(&pstate, pstate.ram_cart, vx_int_arg(L, 1), vx_int_arg(L, 2) & 255, len);
  return 0;
}
