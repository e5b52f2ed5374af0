// What the program adds to the subsystems' own registrations at start-up:
// the one place where the work of every loop is wired.
#pragma once

// Subscribes the server files to the frame's model, and hands the screens'
// toolkit the program's loop work: the heartbeat, the receive pump with the
// network's queued takes beside it, the workstation reader, the link keeper
// and the event log (--log). Tests that run the program's loops call it too.
void start_program_work();
