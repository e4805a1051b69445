/* A stand-in for the sound library, built as libasound.so.2 for the tests and loaded in its
 * place through LD_LIBRARY_PATH: the few functions the program's sound device calls, over a
 * device that takes every frame at once, and misbehaving as DUSKAVE_STAND_IN_SOUND names:
 *   "slow-open"  the open takes 5 s;
 *   "stuck-close" the close never returns;
 *   "overcount"  every write reports more frames written than it was given.
 * Each function appends its name and a newline to the file DUSKAVE_STAND_IN_CALLS names, if
 * set, as it is entered, so that a test can tell where the program is. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct Pcm {
  int unused;
} snd_pcm_t;
typedef struct Params {
  int unused;
} snd_pcm_hw_params_t, snd_pcm_sw_params_t;
typedef unsigned long snd_pcm_uframes_t;
typedef long snd_pcm_sframes_t;

static snd_pcm_t thePcm;
static snd_pcm_hw_params_t theParams;

static int misbehaves(const char* how) {
  const char* chosen = getenv("DUSKAVE_STAND_IN_SOUND");
  return chosen != NULL && strcmp(chosen, how) == 0;
}

static void entered(const char* name) {
  const char* path = getenv("DUSKAVE_STAND_IN_CALLS");
  if (path == NULL) return;
  int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) return;
  size_t length = strlen(name);
  if (write(file, name, length) != (ssize_t)length || write(file, "\n", 1) != 1) {
    /* nothing to be done: the test sees the call missing */
  }
  close(file);
}

static void sleepSeconds(time_t seconds) {
  struct timespec left = {seconds, 0};
  while (nanosleep(&left, &left) != 0) {
  }
}

int snd_pcm_open(snd_pcm_t** pcm, const char* name, int stream, int mode) {
  (void)name;
  (void)stream;
  (void)mode;
  entered("snd_pcm_open");
  if (misbehaves("slow-open")) sleepSeconds(5);
  *pcm = &thePcm;
  return 0;
}

int snd_pcm_close(snd_pcm_t* pcm) {
  (void)pcm;
  entered("snd_pcm_close");
  while (misbehaves("stuck-close")) sleepSeconds(3600);
  return 0;
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* samples, snd_pcm_uframes_t frames) {
  (void)pcm;
  (void)samples;
  if (misbehaves("overcount")) return (snd_pcm_sframes_t)frames + 1000;
  return (snd_pcm_sframes_t)frames;
}

int snd_pcm_hw_params_malloc(snd_pcm_hw_params_t** params) {
  *params = &theParams;
  return 0;
}
void snd_pcm_hw_params_free(snd_pcm_hw_params_t* params) { (void)params; }
int snd_pcm_hw_params_any(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) {
  (void)pcm;
  (void)params;
  return 0;
}
int snd_pcm_hw_params_set_access(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, int access) {
  (void)pcm;
  (void)params;
  (void)access;
  return 0;
}
int snd_pcm_hw_params_set_format(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, int format) {
  (void)pcm;
  (void)params;
  (void)format;
  return 0;
}
int snd_pcm_hw_params_set_channels_near(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                                        unsigned* channels) {
  (void)pcm;
  (void)params;
  *channels = 1;
  return 0;
}
int snd_pcm_hw_params_set_rate_near(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, unsigned* rate,
                                    int* direction) {
  (void)pcm;
  (void)params;
  (void)direction;
  *rate = 48000;
  return 0;
}
int snd_pcm_hw_params_set_period_size_near(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                                           snd_pcm_uframes_t* period, int* direction) {
  (void)pcm;
  (void)params;
  (void)direction;
  *period = 256;
  return 0;
}
int snd_pcm_hw_params_set_buffer_size_near(snd_pcm_t* pcm, snd_pcm_hw_params_t* params,
                                           snd_pcm_uframes_t* buffer) {
  (void)pcm;
  (void)params;
  *buffer = 2048;
  return 0;
}
int snd_pcm_hw_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) {
  (void)pcm;
  (void)params;
  return 0;
}
int snd_pcm_hw_params_get_period_size(const snd_pcm_hw_params_t* params, snd_pcm_uframes_t* period,
                                      int* direction) {
  (void)params;
  (void)direction;
  *period = 256;
  return 0;
}
int snd_pcm_sw_params_malloc(snd_pcm_sw_params_t** params) {
  *params = &theParams;
  return 0;
}
void snd_pcm_sw_params_free(snd_pcm_sw_params_t* params) { (void)params; }
int snd_pcm_sw_params_current(snd_pcm_t* pcm, snd_pcm_sw_params_t* params) {
  (void)pcm;
  (void)params;
  return 0;
}
int snd_pcm_sw_params_set_start_threshold(snd_pcm_t* pcm, snd_pcm_sw_params_t* params,
                                          snd_pcm_uframes_t threshold) {
  (void)pcm;
  (void)params;
  (void)threshold;
  return 0;
}
int snd_pcm_sw_params(snd_pcm_t* pcm, snd_pcm_sw_params_t* params) {
  (void)pcm;
  (void)params;
  return 0;
}
int snd_pcm_recover(snd_pcm_t* pcm, int error, int silent) {
  (void)pcm;
  (void)error;
  (void)silent;
  return 0;
}
int snd_pcm_prepare(snd_pcm_t* pcm) {
  (void)pcm;
  return 0;
}
int snd_pcm_drop(snd_pcm_t* pcm) {
  (void)pcm;
  return 0;
}
typedef void (*ErrorHandler)(const char*, int, const char*, int, const char*, ...);
int snd_lib_error_set_handler(ErrorHandler handler) {
  (void)handler;
  return 0;
}
