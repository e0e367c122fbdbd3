// The simulator's side of the front end: event reporting, and the table of
// event clients it reports to (the accept thread adds to it).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "platform/pc/frontend/client_table.h"
#include "platform/pc/sim_state.h"
#include "types/Vantrel.h"
#include "types/dbg.h"

extern std::mutex eventClientsLock;
extern std::condition_variable& eventClientsCond;  // an event client was added
// Its count tells the debug facility, without the lock, whether a line could
// reach a front end.
extern client_table& eventClients;

// Blocks until an event client is connected.
void waitForGuiConnection();
// Ends every event connection once the run has sent its last event. A client
// may have written acknowledgements ahead of the events they answer; closing
// over those unread bytes would reset the connection and lose the events
// still on their way, so the connections are shut for writing and read dry
// until each client closes its side, for at most timeout_ms.
void closeEventClients(int timeout_ms);

// Marks the calling thread as one of the front end's (accept and
// command-reading); on_frontend_thread tells.
void mark_frontend_thread();
bool on_frontend_thread();

// Set by -gui: the run waits for a front end and events wait for one.
extern int GUI_enabled;
// Set once the front-end sockets are open and their threads run.
extern std::atomic<int> socketsInitialized;

// True when an event raised now could reach a front end (an event client is
// connected, or -gui waits for one); lets callers skip building an event that
// nobody would receive.
bool vantrel_events_wanted();

// The debug output's hook to the front end: a line (without node prefix) as
// a debug message event of the current node. Lines of DBG_SIM never go there.
void dbg_send_to_front_end(KES_dbg_mode mode, const char* format, va_list args);

// Sends one event to every connected event client and waits for each one's
// acknowledgement. `data` is the payload record of `type`.
void sendVantrelEvent(uint16_t moteID, uint16_t type, long long ftime, void* data);
// Frees the slot of an event client whose connection has ended (the peer
// closed or reset it) and closes the connection, or leaves that to the
// sender when an event is being sent to it. Nothing happens when the slot
// no longer holds clifd.
void dropEventClient(int slot, int clifd);

// The current simulated time and node as the calling thread may see them: the
// simulation thread's own values there, the published copies elsewhere.
int64_t vantrel_now();
int16_t vantrel_current_node();
