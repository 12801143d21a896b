#pragma once
// Memory freed by a piece of work that ran on threads of its own, handed back to the system once
// the work has ended: the C library keeps what a thread freed in that thread's own pool, resident,
// for the next thread to take, and a night that checks several archives side by side would otherwise
// hold each check's leftovers while the largest check reads on.
namespace keepsafe {

// Every pool's free pages handed back to the system (what is in use stays where it is).
void GiveBackFreedMemory();

}  // namespace keepsafe
