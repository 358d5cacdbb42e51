#!/usr/bin/env python3
"""xdnd_drop.py <window id> <file>...: drops each file on the window in turn
as a file manager does, through the X drag-and-drop protocol (a source
window of our own owns the drag's selection and hands the target a
text/uri-list). Prints one line per file: "accepted", "refused" (the
target's status said no) or "no answer". Exit 0 once every drop finished,
1 when one got no answer, 77 without python3-xlib. The program takes one
dropped file a frame: a caller that wants each seen on its own drops them
one per run, with frames between."""
import sys
import time
import urllib.parse

try:
    from Xlib import X, Xatom, display
    from Xlib.protocol import event
except ImportError:
    print("skipped: python3-xlib is not installed (scripts/packages.txt lists it)")
    sys.exit(77)

XDND_VERSION = 5
# The target answers as its loop reads its events: this only guards a hang.
TIMEOUT = 180.0


class Source:
    def __init__(self, target_id):
        self.d = display.Display()
        self.atom = lambda name: self.d.intern_atom(name)
        self.target = self.d.create_resource_object("window", target_id)
        screen = self.d.screen()
        self.window = screen.root.create_window(0, 0, 1, 1, 0, screen.root_depth)
        self.uri_list = self.atom("text/uri-list")

    def send(self, kind, data):
        message = event.ClientMessage(window=self.target, client_type=self.atom(kind),
                                      data=(32, [self.window.id] + data))
        self.target.send_event(message, event_mask=0)
        self.d.flush()

    def wait(self, handle):
        """Serves selection requests and hands every client message to
        `handle` until it returns something other than None."""
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            if not self.d.pending_events():
                time.sleep(0.01)
                continue
            e = self.d.next_event()
            if e.type == X.SelectionRequest:
                self.serve(e)
            elif e.type == X.ClientMessage:
                result = handle(self.d.get_atom_name(e.client_type), e.data[1])
                if result is not None:
                    return result
        return None

    def serve(self, request):
        prop = request.property or request.target
        if request.target == self.uri_list:
            request.requestor.change_property(prop, self.uri_list, 8, self.payload)
        else:
            prop = X.NONE
        notify = event.SelectionNotify(time=request.time, requestor=request.requestor,
                                       selection=request.selection, target=request.target,
                                       property=prop)
        request.requestor.send_event(notify)
        self.d.flush()

    def drop(self, path):
        self.payload = ("file://" + urllib.parse.quote(path) + "\r\n").encode()
        now = X.CurrentTime
        self.window.set_selection_owner(self.atom("XdndSelection"), now)
        self.send("XdndEnter", [XDND_VERSION << 24, self.uri_list, 0, 0])
        geometry = self.target.get_geometry()
        origin = self.target.translate_coords(self.d.screen().root, 0, 0)
        x = -origin.x + geometry.width // 2
        y = -origin.y + geometry.height // 2
        self.send("XdndPosition", [0, (x << 16) | y, now, self.atom("XdndActionCopy")])
        status = self.wait(lambda kind, d: (d[1] & 1) if kind == "XdndStatus" else None)
        if status is None:
            return "no answer"
        if not status:
            self.send("XdndLeave", [0, 0, 0, 0])
            return "refused"
        self.send("XdndDrop", [0, now, 0, 0])
        done = self.wait(lambda kind, d: True if kind == "XdndFinished" else None)
        return "accepted" if done else "no answer"


def main():
    source = Source(int(sys.argv[1], 0))
    answered = True
    for path in sys.argv[2:]:
        result = source.drop(path)
        print(result)
        sys.stdout.flush()
        answered = answered and result != "no answer"
    return 0 if answered else 1


if __name__ == "__main__":
    sys.exit(main())
