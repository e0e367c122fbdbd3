#include "platform/pc/dbg_categories.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/frontend/external_comm.h"
#include "platform/pc/signals.h"
#include "platform/pc/sim_state.h"

dbg_hooks_t dbg_hooks = {vantrel_current_node, dbg_send_to_front_end, lirra_stdout_failed};

const KES_dbg_mode_names dbg_nametab[] = {
    {"all", DBG_ALL},
    {"boot", DBG_BOOT | DBG_ERROR},
    {"clock", DBG_CLOCK | DBG_ERROR},
    {"task", DBG_TASK | DBG_ERROR},
    {"sched", DBG_SCHED | DBG_ERROR},
    {"sensor", DBG_SENSOR | DBG_ERROR},
    {"led", DBG_LED | DBG_ERROR},
    {"crypto", DBG_CRYPTO | DBG_ERROR},
    {"route", DBG_ROUTE | DBG_ERROR},
    {"am", DBG_AM | DBG_ERROR},
    {"crc", DBG_CRC | DBG_ERROR},
    {"packet", DBG_PACKET | DBG_ERROR},
    {"encode", DBG_ENCODE | DBG_ERROR},
    {"radio", DBG_RADIO | DBG_ERROR},
    {"logger", DBG_LOG | DBG_ERROR},
    {"adc", DBG_ADC | DBG_ERROR},
    {"i2c", DBG_I2C | DBG_ERROR},
    {"uart", DBG_UART | DBG_ERROR},
    {"prog", DBG_PROG | DBG_ERROR},
    {"sounder", DBG_SOUNDER | DBG_ERROR},
    {"time", DBG_TIME | DBG_ERROR},
    {"sim", DBG_SIM | DBG_ERROR},
    {"queue", DBG_QUEUE | DBG_ERROR},
    {"simradio", DBG_SIMRADIO | DBG_ERROR},
    {"hardware", DBG_HARD | DBG_ERROR},
    {"simmem", DBG_MEM | DBG_ERROR},
    {"usr1", DBG_USR1 | DBG_ERROR},
    {"usr2", DBG_USR2 | DBG_ERROR},
    {"usr3", DBG_USR3 | DBG_ERROR},
    {"temp", DBG_TEMP | DBG_ERROR},
    {"error", DBG_ERROR},
    {"none", DBG_NONE},
    {nullptr, 0},
};

void dbg_add_mode(const char* name) {
  bool cancel = false;
  if (name[0] == '-') {
    cancel = true;
    name++;
  }
  for (const KES_dbg_mode_names* m = dbg_nametab; m->d_name != nullptr; m++) {
    if (strcmp(name, m->d_name) == 0) {
      if (cancel)
        dbg_modes &= ~m->d_mode;
      else
        dbg_modes |= m->d_mode;
      return;
    }
  }
  fprintf(stderr, "Warning: Unknown debug option: \"%s\"\n", name);
}

void dbg_add_modes(const char* modes) {
  char env[256];
  strncpy(env, modes, sizeof env - 1);
  env[sizeof env - 1] = '\0';
  char* save = nullptr;
  for (char* name = strtok_r(env, ",", &save); name != nullptr;
       name = strtok_r(nullptr, ",", &save))
    dbg_add_mode(name);
}

void dbg_init() {
  dbg_modes = 0;
  const char* dbg_env = getenv("DBG");
  if (dbg_env == nullptr)
    dbg_modes = DBG_DEFAULT;
  else
    dbg_add_modes(dbg_env);
}

void dbg_help() {
  printf("Known dbg modes: ");
  for (int i = 0; dbg_nametab[i].d_name != nullptr; i++) {
    if (i > 0) printf(", ");
    printf("%s", dbg_nametab[i].d_name);
  }
  printf("\n");
}
