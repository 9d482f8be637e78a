#!/usr/bin/python3
"""The line across a real network: a broker, the demo line, a bridged site broker and
panels, each in a network namespace of its own on one bridge (netbed.sh), and the promises
of docs/live.md held through delay, loss, partitions and a broker restart.

What the panels show is read from each one's event stream, over loopback inside its own
namespace (so that no fault of the network touches the reading); what the broker delivered
is read by Debian's mosquitto_sub inside the broker's namespace. Every panel writes a
numbered value to the line throughout; each case checks what its panels showed against
what the broker held, and the writes at the end.

    checker.py RUN_DIR BUILD_DIR PROJECT_DIR [--panels N] [--only CASE,...]
"""

import argparse
import ctypes
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

PREFIX = "bobbin"
BROKER_PORT = 1883
PANEL_PORT = 8080
# A variable of the demo project that neither the line nor the screen touches (the
# project has two machines): the panels write "pNN-SEQ" to it from their benches.
WRITE_VARIABLE = "parameter<.maschinenbez_5>"
WRITE_SPACING = 0.5
LINE_TOPICS = ["line/status", "var/#", "alarm/#", "state/header", "event/header", "event/alarminfo"]
PANEL_TOPICS = ["write/#", "select", "report", "panel/#"]

# docs/live.md's figures, with margin for a busy machine. A panel cut from its broker
# notices within live::kAnswerWindow (2 s) after its last unanswered publication, which
# is at most live::kProbeSpacing (0.5 s) old. The broker notices a line gone silent by
# the line's keep-alive (5 s; mosquitto 2.0.11 took 8.2 to 12.9 s here), then delivers its will.
PANEL_DETECTION = 4.0
LINE_DETECTION = 16.0
# Reconnection is tried after 1, 2, 4 and then every 5 s, each try given up when its host
# takes no TCP connection within 3 s (about 7 s at most from a heal to a connection); then the
# subscriptions and the retained state, through the delay. A healed site bridge brings
# what the line said meanwhile first.
TRUTH_AFTER_HEAL = 20.0
# How far behind the broker a panel may be while nothing is wrong: one trip through a
# delayed link and a batch of the UI thread, on a busy machine.
LAG = 2.0
SAMPLE = 0.05
# The broker's word reaches the watcher a little after it reaches a panel at times: the
# watcher is a process of its own, read by a thread of this one.
WATCHER_LAG = 0.5

CLONE_NEWNET = 0x40000000
libc = ctypes.CDLL("libc.so.6", use_errno=True)


def enter(namespace):
    """This thread's sockets from now on open in the namespace."""
    fd = os.open(f"/run/netns/{namespace}", os.O_RDONLY)
    try:
        if libc.setns(fd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), f"setns {namespace}")
    finally:
        os.close(fd)


class Bed:
    def __init__(self, run, build, project, panels):
        self.run = run
        self.id = os.path.basename(run)
        self.build = build
        self.project = project
        self.panels = [f"p{n:02d}" for n in range(1, panels + 1)]
        # The last quarter of the panels follow the line through the site broker.
        self.site_panels = self.panels[-max(1, panels // 5):]
        self.hosts = ["broker", "line", "site"] + self.panels
        self.address = {host: f"198.51.100.{n}" for n, host in enumerate(self.hosts, 1)}
        self.processes = {}
        # mosquitto, started as root, runs as its own user and keeps its store below.
        os.chmod(run, 0o755)

    def ns(self, host):
        return f"{self.id}-{host}"

    def plumb(self, *args):
        subprocess.run(["bash", os.path.join(os.path.dirname(__file__), "netbed.sh"), self.run, *args],
                       check=True)

    def spawn(self, host, name, argv, **kwargs):
        log = open(os.path.join(self.run, f"{name}.log"), "ab")
        process = subprocess.Popen(["ip", "netns", "exec", self.ns(host), *argv], stdout=log,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **kwargs)
        self.processes[name] = process
        return process

    def stop(self, name, sig=signal.SIGTERM):
        process = self.processes.pop(name, None)
        if process and process.poll() is None:
            process.send_signal(sig)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def write_config(self, name, lines):
        path = os.path.join(self.run, name)
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")
        return path

    def start_broker(self):
        store = os.path.join(self.run, "broker-store")
        os.makedirs(store, exist_ok=True)
        # mosquitto started as root runs as its own user.
        shutil.chown(store, "mosquitto")
        config = self.write_config("broker.conf", [
            f"listener {BROKER_PORT} 0.0.0.0", "allow_anonymous true",
            # Kept across the restart, as the watcher's session is.
            "persistence true", f"persistence_location {self.run}/broker-store/",
            "log_dest stdout", "log_type error", "log_type warning", "log_type notice",
        ])
        self.spawn("broker", "broker", ["mosquitto", "-c", config])

    def start_site(self):
        # The bridge as docs/live.md gives it: the line's topics in, the panels' out; and
        # out the one variable that this bed's panels write from their benches.
        config = self.write_config("site.conf", [
            f"listener {BROKER_PORT} 0.0.0.0", "allow_anonymous true",
            "log_dest stdout", "log_type error", "log_type warning", "log_type notice",
            "connection line", f"address {self.address['broker']}:{BROKER_PORT}",
            *(f"topic {PREFIX}/{topic} in 1" for topic in LINE_TOPICS),
            *(f"topic {PREFIX}/{topic} out 1" for topic in PANEL_TOPICS),
            f"topic {PREFIX}/var/{WRITE_VARIABLE} out 1",
        ])
        self.spawn("site", "site", ["mosquitto", "-c", config])

    def start_line(self):
        self.spawn("line", "line", [os.path.join(self.build, "bobbin-line"), "--broker",
                                    f"mqtt://{self.address['broker']}:{BROKER_PORT}", "--interval", "2"])

    def start_panel(self, panel):
        broker = "site" if panel in self.site_panels else "broker"
        state = os.path.join(self.run, "state", panel)
        os.makedirs(state, exist_ok=True)
        self.spawn(panel, panel, [os.path.join(self.build, "bobbin-panel"), "--project", self.project,
                                  "--listen", f"127.0.0.1:{PANEL_PORT}", "--broker",
                                  f"mqtt://{self.address[broker]}:{BROKER_PORT}", "--panel-id", panel,
                                  "--state-dir", state, "--bench-drives-line"])


class Truth:
    """What the broker holds, as mosquitto_sub in its namespace hears it, and every write
    it delivered.

    Its session (QoS 1, not clean) is kept by the broker, across a restart too; but a write
    that reaches a restarted broker before this reader has subscribed again rests on the
    broker's queue for it alone, which the bed does not take on trust: the restart case lets
    the other hosts in only once `subscribed` is set again."""

    def __init__(self, bed):
        self.bed = bed
        self.lock = threading.Lock()
        self.topics = {}
        # (time, expected view) at every change: None while the line is not online.
        self.history = [(0.0, None)]
        self.deliveries = {panel: [] for panel in bed.panels}
        self.stopping = False
        self.process = None
        # Set at every answer of the broker to this reader's subscription.
        self.subscribed = threading.Event()
        self.thread = threading.Thread(target=self.follow, daemon=True)

    def start(self):
        self.thread.start()

    def follow(self):
        while not self.stopping:
            # -d: the client's own account of each packet, "Client bbn-watch ...", among the
            # messages, which begin with their retain flag.
            self.process = subprocess.Popen(
                ["ip", "netns", "exec", self.bed.ns("broker"), "mosquitto_sub", "-h", "127.0.0.1", "-p",
                 str(BROKER_PORT), "-V", "311", "-c", "-i", "bbn-watch", "-q", "1", "-d", "-F", "%r %t %p",
                 "-t", f"{PREFIX}/#"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
            for line in self.process.stdout:
                if line.startswith("Client bbn-watch received SUBACK"):
                    self.subscribed.set()
                elif line.startswith(("0 ", "1 ")):
                    self.heard(time.time(), line.rstrip("\n"))
            self.process.wait()
            time.sleep(0.2)

    def heard(self, now, line):
        retained, topic, payload = (line.split(" ", 2) + ["", ""])[:3]
        below = topic[len(PREFIX) + 1:]
        with self.lock:
            if below == f"var/{WRITE_VARIABLE}":
                if retained == "0":
                    try:
                        panel, seq = json.loads(payload)["value"].split("-")
                        self.deliveries[panel].append((now, int(seq)))
                    except (ValueError, KeyError, TypeError):
                        pass
                return
            if not (below == "line/status" or below.startswith("alarm/")):
                self.topics[below] = payload
                return
            self.topics[below] = payload
            expected = self.expected()
            if expected != self.history[-1][1]:
                self.history.append((now, expected))

    def expected(self):
        try:
            online = json.loads(self.topics.get("line/status") or "{}").get("state") == "online"
        except ValueError:
            online = False
        if not online:
            return None
        view = {}
        for below, payload in self.topics.items():
            if not below.startswith("alarm/"):
                continue
            _, screen, mode = below.split("/")
            if not payload:
                continue
            answer = json.loads(payload)
            view[(int(screen), int(mode))] = ("unanswered",) if answer == "unanswered" else (
                "answered", answer["faults"], answer["warnings"])
        return tuple(sorted(view.items()))

    def expected_between(self, start, end):
        """Every expected view that held at some time in [start, end]."""
        with self.lock:
            history = list(self.history)
        views = []
        for n, (since, view) in enumerate(history):
            until = history[n + 1][0] if n + 1 < len(history) else float("inf")
            if since <= end and until >= start:
                views.append(view)
        return views

    def stop(self):
        self.stopping = True
        if self.process and self.process.poll() is None:
            self.process.terminate()


class PanelView:
    """One panel's state as its event stream gives it, and its writes."""

    def __init__(self, bed, panel):
        self.bed = bed
        self.panel = panel
        self.lock = threading.Lock()
        # (time, view): view is None until the first state.
        self.history = [(0.0, None)]
        self.accepted = []
        self.refused = 0
        self.writing = threading.Event()
        self.stopping = False
        self.seq = 0
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.writer = threading.Thread(target=self.write, daemon=True)

    def start(self):
        self.reader.start()
        self.writer.start()

    @staticmethod
    def view_of(state):
        live = state.get("live", {})
        alarms = tuple(sorted(
            ((a["screen"], a["mode"]),
             ("answered", a["faults"], a["warnings"]) if a["answer"] == "answered" else (a["answer"],))
            for a in state.get("bench", {}).get("alarms", [])))
        return {"connected": live.get("connected"), "following": live.get("following"),
                "line": (live.get("line") or {}).get("state"), "alarms": alarms,
                "alarmsWithheld": state.get("bench", {}).get("alarmsWithheld"), "queued": live.get("queued"),
                "since": live.get("since")}

    def read(self):
        enter(self.bed.ns(self.panel))
        while not self.stopping:
            try:
                with socket.create_connection(("127.0.0.1", PANEL_PORT), timeout=5) as connection:
                    # HTTP/1.0: the stream comes without chunks and ends with the connection.
                    connection.sendall(f"GET /api/events HTTP/1.0\r\nHost: 127.0.0.1:{PANEL_PORT}\r\n\r\n".encode())
                    connection.settimeout(30)
                    stream = connection.makefile("r", encoding="utf-8", newline="\n")
                    event = None
                    for line in stream:
                        if self.stopping:
                            return
                        line = line.rstrip("\r\n")
                        if line.startswith("event: "):
                            event = line[7:]
                        elif line.startswith("data: ") and event == "state":
                            view = self.view_of(json.loads(line[6:]))
                            with self.lock:
                                self.history.append((time.time(), view))
            except (OSError, ValueError):
                pass
            time.sleep(0.2)

    def post(self, path, body):
        data = json.dumps(body).encode()
        with socket.create_connection(("127.0.0.1", PANEL_PORT), timeout=5) as connection:
            connection.sendall(f"POST {path} HTTP/1.0\r\nHost: 127.0.0.1:{PANEL_PORT}\r\nContent-Type: application/json\r\n"
                               f"Content-Length: {len(data)}\r\n\r\n".encode() + data)
            reply = b""
            while chunk := connection.recv(65536):
                reply += chunk
        return int(reply.split(b" ", 2)[1])

    def write(self):
        enter(self.bed.ns(self.panel))
        while not self.stopping:
            self.writing.wait(1)
            if not self.writing.is_set():
                continue
            seq = self.seq + 1
            try:
                status = self.post("/api/variable", {"name": WRITE_VARIABLE, "value": f"{self.panel}-{seq:06d}",
                                                     "type": "String"})
            except OSError:
                status = 0
            if status == 200:
                self.seq = seq
                with self.lock:
                    self.accepted.append((time.time(), seq))
            else:
                self.refused += 1
            time.sleep(WRITE_SPACING)

    def at(self, when):
        """The view shown at `when`."""
        with self.lock:
            history = self.history
            low, high = 0, len(history)
            while low + 1 < high:
                middle = (low + high) // 2
                if history[middle][0] <= when:
                    low = middle
                else:
                    high = middle
            return history[low][1]

    def times_lost(self, start, end):
        """How often the panel lost its broker in [start, end]."""
        with self.lock:
            views = [view for when, view in self.history if start <= when <= end and view]
        return sum(1 for before, after in zip(views, views[1:]) if before["connected"] and not after["connected"])


def withheld(view):
    return view is not None and all(answer == ("withheld",) for _, answer in view["alarms"])


def shows_truth(view, truth, when):
    if view is None or not view["connected"] or view["line"] != "online":
        return False
    expected = [v for v in truth.expected_between(when - LAG, when + WATCHER_LAG) if v is not None]
    return any(view["alarms"] == v for v in expected)


def stale_answers(view, truth, since, when):
    """The answers the view shows as current that the broker did not hold at any time in
    [since, when]."""
    if view is None:
        return []
    held = truth.expected_between(since, when + WATCHER_LAG)
    wrong = []
    for query, answer in view["alarms"]:
        if answer == ("withheld",):
            continue
        if not any(v is not None and dict(v).get(query) == answer for v in held):
            wrong.append((query, answer))
    return wrong


def samples(start, end):
    t = start
    while t <= end:
        yield t
        t += SAMPLE


class Case:
    def __init__(self, name, title):
        self.name = name
        self.title = title
        self.faults = []
        self.figures = {}

    def fault(self, text, panel=None):
        """One line for each kind of fault, naming the panels it was seen on."""
        for seen in self.faults:
            if seen[0] == text:
                seen[1].append(panel)
                return
        self.faults.append((text, [panel]))

    def report(self):
        for text, panels in self.faults:
            where = f" ({', '.join(filter(None, panels))})" if any(panels) else ""
            print(f"  FAULT {self.name}: {text}{where}", flush=True)


def wait_for_truth(views, truth, panels, limit):
    """Waits until every panel shows what the broker holds; returns those that did not."""
    deadline = time.time() + limit
    missing = list(panels)
    while time.time() < deadline:
        now = time.time()
        missing = [p for p in panels if not shows_truth(views[p].at(now), truth, now)]
        if not missing:
            return []
        time.sleep(0.25)
    return missing


def judge_outage(case, views, truth, affected, cut, heal, end, detection_bound):
    """Affected panels: every answer withheld within the bound and until the heal, then the
    truth within TRUTH_AFTER_HEAL. Every other panel shows the truth throughout."""
    detections, truths = [], []
    for p in affected:
        view = views[p]
        detected = next((t for t in samples(cut, heal) if withheld(view.at(t))), None)
        if detected is None or detected - cut > detection_bound:
            case.fault(f"answers still shown as current {detection_bound:.1f} s after the cut", p)
        if detected is not None:
            detections.append(detected - cut)
            relapse = next((t for t in samples(detected, heal) if not withheld(view.at(t))), None)
            if relapse is not None:
                case.fault("answers shown as current again during the outage", p)
        back = next((t for t in samples(heal, end) if shows_truth(view.at(t), truth, t)), None)
        if back is None or back - heal > TRUTH_AFTER_HEAL:
            shown = view.at(heal + TRUTH_AFTER_HEAL) or {}
            case.fault(f"not the broker's answers {TRUTH_AFTER_HEAL:.0f} s after the heal (connected "
                       f"{shown.get('connected')}, line {shown.get('line')})", p)
        if back is not None:
            truths.append(back - heal)
    for p in (p for p in views if p not in affected):
        wrong = next((t for t in samples(cut, end) if not shows_truth(views[p].at(t), truth, t)), None)
        if wrong is not None:
            shown = views[p].at(wrong) or {}
            case.fault(f"outside the fault, not the broker's answers (connected {shown.get('connected')}, "
                       f"line {shown.get('line')})", p)
    case.figures["detection"] = spread(detections)
    case.figures["truth"] = spread(truths)


def judge_safety(case, views, truth, start, end, excused):
    """No panel shows an answer the broker did not hold within LAG, but for `excused`
    panels from the start of their outage to its detection bound."""
    for p, view in views.items():
        grace = excused.get(p)
        for t in samples(start, end):
            since = t - LAG
            if grace and grace[0] <= t <= grace[1]:
                since = grace[0] - LAG
            wrong = stale_answers(view.at(t), truth, since, t)
            if wrong:
                case.fault(f"an answer shown as current that the broker did not hold (first {wrong[0]})", p)
                break


def spread(values):
    if not values:
        return None
    return {"median": round(statistics.median(values), 2), "max": round(max(values), 2), "n": len(values)}


def lag_after_changes(views, truth, start, end):
    """For each change of the broker's answers in [start, end], how long each panel took to
    show it."""
    with truth.lock:
        changes = [(t, v) for t, v in truth.history if start <= t <= end - 3 and v is not None]
    lags = []
    for changed, expected in changes:
        for view in views.values():
            shown = next((t for t in samples(changed, changed + 3) if view.at(t) and view.at(t)["alarms"] == expected),
                         None)
            if shown is not None:
                lags.append(shown - changed)
    return lags


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("run")
    parser.add_argument("build")
    parser.add_argument("project")
    parser.add_argument("--panels", type=int, default=20)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    only = set(filter(None, args.only.split(",")))

    bed = Bed(os.path.abspath(args.run), os.path.abspath(args.build), os.path.abspath(args.project), args.panels)
    started = time.time()
    bed.plumb("up", *bed.hosts)
    bed.start_broker()
    time.sleep(0.5)
    truth = Truth(bed)
    truth.start()
    bed.start_site()
    bed.start_line()
    views = {p: PanelView(bed, p) for p in bed.panels}
    for p in bed.panels:
        bed.start_panel(p)
    time.sleep(1.0)
    for view in views.values():
        view.start()
    missing = wait_for_truth(views, truth, bed.panels, 40)
    if missing:
        print(f"network: the panels {missing} never showed the line's answers; see {bed.run}/*.log")
        print(f"  {missing[0]} shows {views[missing[0]].at(time.time())}")
        print(f"  the broker holds {truth.history[-1][1]}")
        return 1
    print(f"network: {len(bed.panels)} panels ({len(bed.site_panels)} through the site broker), the line and "
          f"two brokers up in {time.time() - started:.1f} s", flush=True)
    for view in views.values():
        view.writing.set()

    main_panels = [p for p in bed.panels if p not in bed.site_panels]
    links = ["line"] + bed.panels
    cases = []

    def run_case(name, title, body):
        if only and name not in only:
            return
        missing = wait_for_truth(views, truth, bed.panels, 20)
        case = Case(name, title)
        if missing:
            case.fault(f"before the case, not the broker's answers: {missing}")
        case.start = time.time()
        print(f"case {name}: {title}", flush=True)
        body(case)
        case.end = time.time()
        case.report()
        cases.append(case)

    def delay_and_loss(case):
        for host in links:
            bed.plumb("delay", host, "100+20U")
            bed.plumb("loss", host, "2")
        time.sleep(30)
        end = time.time()
        judge_safety(case, views, truth, case.start, end, {})
        lost = sum(views[p].times_lost(case.start, end) for p in bed.panels)
        lags = lag_after_changes(views, truth, case.start + 2, end)
        case.figures["lag"] = spread(lags)
        case.figures["reconnects"] = lost
        for host in links:
            bed.plumb("heal", host)
            bed.plumb("undelay", host)

    def line_partition(case):
        cut = time.time()
        bed.plumb("cut", "line", "broker", "site")
        time.sleep(30)
        heal = time.time()
        bed.plumb("heal", "line")
        time.sleep(TRUTH_AFTER_HEAL + 2)
        end = time.time()
        judge_outage(case, views, truth, bed.panels, cut, heal, end, LINE_DETECTION)
        judge_safety(case, views, truth, cut, end, {p: (cut, cut + LINE_DETECTION) for p in bed.panels})

    def half_panels(case):
        half = main_panels[::2] + bed.site_panels[::2]
        cut = time.time()
        for p in half:
            bed.plumb("cut", p, "broker", "site")
        time.sleep(20)
        heal = time.time()
        for p in half:
            bed.plumb("heal", p)
        time.sleep(TRUTH_AFTER_HEAL + 2)
        end = time.time()
        judge_outage(case, views, truth, half, cut, heal, end, PANEL_DETECTION)
        judge_safety(case, views, truth, cut, end, {p: (cut, cut + PANEL_DETECTION) for p in half})

    def broker_restart(case):
        for host in links + ["site"]:
            bed.plumb("delay", host, "100+20U")
        time.sleep(3)
        cut = time.time()
        bed.stop("broker")
        time.sleep(3)
        # The broker takes the others once the reader has subscribed again (some tenths of a
        # second): what they send it then cannot pass the reader by.
        bed.plumb("cut", "broker", *[h for h in bed.hosts if h != "broker"])
        truth.subscribed.clear()
        bed.start_broker()
        if not truth.subscribed.wait(10):
            case.fault("the bed's reader did not subscribe again within 10 s of the broker's start")
        bed.plumb("heal", "broker")
        heal = time.time()
        time.sleep(TRUTH_AFTER_HEAL + 2)
        end = time.time()
        # The site's panels keep their broker, which hears the line's will as the broker ends.
        judge_outage(case, views, truth, bed.panels, cut, heal, end, PANEL_DETECTION)
        judge_safety(case, views, truth, cut, end, {p: (cut, cut + PANEL_DETECTION) for p in bed.panels})
        for host in links + ["site"]:
            bed.plumb("undelay", host)

    def site_cut(case):
        cut = time.time()
        bed.plumb("cut", "site", "broker")
        time.sleep(20)
        heal = time.time()
        bed.plumb("heal", "site")
        time.sleep(TRUTH_AFTER_HEAL + 6)
        end = time.time()
        # The site's panels cannot tell (docs/live.md says so): they keep showing the line's
        # last word, and after the heal the bridge's connection, which lived through the
        # cut, brings what the line said meanwhile, late and in order. Held here: from
        # within TRUTH_AFTER_HEAL on, the broker's answers to the end; every other panel
        # unmoved.
        stale = [p for p in bed.site_panels if not withheld(views[p].at(heal - 1))]
        case.figures["shown_stale"] = len(stale)
        truths = []
        for p in bed.site_panels:
            wrong = [t for t in samples(heal, end) if not shows_truth(views[p].at(t), truth, t)]
            settled = (wrong[-1] + SAMPLE if wrong else heal) - heal
            if settled > TRUTH_AFTER_HEAL:
                case.fault(f"not the broker's answers from {TRUTH_AFTER_HEAL:.0f} s after the heal on", p)
            else:
                truths.append(settled)
        case.figures["truth"] = spread(truths)
        for p in main_panels:
            if next((t for t in samples(cut, end) if not shows_truth(views[p].at(t), truth, t)), None):
                case.fault("outside the fault, not the broker's answers", p)
        judge_safety(case, views, truth, cut, end, {p: (cut, heal + TRUTH_AFTER_HEAL) for p in bed.site_panels})

    run_case("delay-loss", "100 ms ± 20 ms each way and 2 % loss on the line's and every panel's link, 30 s",
             delay_and_loss)
    run_case("line-cut", "the line cut off from the brokers for 30 s", line_partition)
    run_case("half-cut", "half the panels cut off from their brokers for 20 s", half_panels)
    run_case("broker-restart", "the broker restarted (3 s down) under 100 ms ± 20 ms", broker_restart)
    run_case("site-cut", "the site broker's bridge cut for 20 s", site_cut)

    # The writes: once every outbox has drained, each panel's, at least once and in order.
    for view in views.values():
        view.writing.clear()
    time.sleep(WRITE_SPACING + 1)
    deadline = time.time() + 30
    while time.time() < deadline:
        with truth.lock:
            if all({s for _, s in truth.deliveries[p]} >= {s for _, s in views[p].accepted} for p in bed.panels):
                break
        time.sleep(0.5)
    write_faults = []
    for p, view in views.items():
        with truth.lock:
            delivered = [s for _, s in truth.deliveries[p]]
        accepted = [s for _, s in view.accepted]
        lost = sorted(set(accepted) - set(delivered))
        if lost:
            write_faults.append(f"{p}: {len(lost)} of {len(accepted)} writes never delivered (first {lost[:5]})")
        firsts, seen = [], set()
        for s in delivered:
            if s not in seen:
                seen.add(s)
                firsts.append(s)
        if firsts != sorted(firsts):
            bad = next(n for n in range(1, len(firsts)) if firsts[n] < firsts[n - 1])
            write_faults.append(f"{p}: write {firsts[bad]} delivered first after {firsts[bad - 1]}")
        if view.refused:
            write_faults.append(f"{p}: the bench refused {view.refused} writes")
    for case in cases:
        # The writes the panels accepted during the case, and how often each arrived.
        # A write never delivered is a fault of its own (above), not fewer duplicates.
        written = duplicates = 0
        for p, view in views.items():
            seqs = {s for t, s in view.accepted if case.start <= t <= case.end}
            with truth.lock:
                arrivals = [s for _, s in truth.deliveries[p] if s in seqs]
            written += len(seqs)
            duplicates += len(arrivals) - len(set(arrivals))
        case.figures["writes"] = written
        case.figures["duplicates_per_1000"] = round(1000 * duplicates / written, 1) if written else None

    # What the broker retains of each panel: online, not a will an old session left.
    for p in main_panels:
        status = truth.topics.get(f"panel/{p}/status")
        if status != "online":
            write_faults.append(f"{p}: the broker retains panel/{p}/status {status!r} while it runs")

    for view in views.values():
        view.stopping = True
    truth.stop()

    print()
    print(f"{'case':16} {'detection s (median/max)':26} {'truth after heal s':20} {'dup/1000':9} writes  faults")
    for case in cases:
        f = case.figures

        def pair(key):
            value = f.get(key)
            return f"{value['median']:.2f} / {value['max']:.2f}" if value else "-"
        truth_text = pair("truth") if "truth" in f else f"lag {pair('lag')}"
        print(f"{case.name:16} {pair('detection'):26} {truth_text:20} {str(f.get('duplicates_per_1000')):9} "
              f"{f.get('writes', 0):6}  {len(case.faults)}")
        if "shown_stale" in f:
            print(f"{'':16} panels behind the site broker that showed the line's last answers throughout "
                  f"the cut, as they cannot tell: {f['shown_stale']}")
        if "reconnects" in f:
            print(f"{'':16} panels that lost the broker meanwhile: {f['reconnects']}")
    with open(os.path.join(bed.run, "figures.json"), "w") as out:
        json.dump({c.name: c.figures | {"faults": c.faults} for c in cases} | {"writes": write_faults}, out, indent=1)
    for text in write_faults:
        print(f"  FAULT writes: {text}")
    failed = sum(1 for c in cases if c.faults) + (1 if write_faults else 0)
    if failed:
        # What was seen, for a look after a failure.
        with open(os.path.join(bed.run, "seen.json"), "w") as out:
            json.dump({"broker": truth.history, "panels": {p: v.history for p, v in views.items()},
                       "writes": {p: v.accepted for p, v in views.items()}, "delivered": truth.deliveries,
                       "cases": {c.name: [c.start, c.end] for c in cases}}, out)
        print(f"what each panel and the broker showed: {bed.run}/seen.json")
    print(f"\nthe bed ran {time.time() - started:.0f} s; its figures in {bed.run}/figures.json")
    print(f"network: {len(cases) + 1 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
