#!/usr/bin/env python3
"""A driverless network scanner for the tests: the eSCL protocol over HTTP on 127.0.0.1 only.

Usage: escl_server.py PORT SHEETS READY LOG [duplex]

It has a glass (Platen) and a document feeder (Adf) holding SHEETS sheets, whose longest sheet
is Legal (as real feeders allow) and which centres its sheets. The feeder is one-sided unless
"duplex" is given: then it also offers AdfDuplexInputCaps, and a job with Duplex true delivers
the front and then the back of each sheet, logging "escl: sheet N front" or "... back". Each page is a JPEG (made with cjpeg) of exactly
the ScanRegion the job asked for, at the job's resolution. Writes the file READY once it
listens, logs every request to LOG, and ends when its standard input closes.
"""

import re
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Sizes in 300ths of an inch.
MAX_WIDTH = 2550  # 8.5 in
PLATEN_MAX_HEIGHT = 3508  # 11.69 in
ADF_MAX_HEIGHT = 4200  # 14 in (Legal)

RESOLUTIONS = (75, 100, 150, 200, 300)


def input_caps(max_height):
    resolutions = "".join(
        f"<scan:DiscreteResolution><scan:XResolution>{r}</scan:XResolution>"
        f"<scan:YResolution>{r}</scan:YResolution></scan:DiscreteResolution>"
        for r in RESOLUTIONS
    )
    return f"""<scan:MinWidth>16</scan:MinWidth>
<scan:MaxWidth>{MAX_WIDTH}</scan:MaxWidth>
<scan:MinHeight>16</scan:MinHeight>
<scan:MaxHeight>{max_height}</scan:MaxHeight>
<scan:MaxScanRegions>1</scan:MaxScanRegions>
<scan:SettingProfiles><scan:SettingProfile>
<scan:ColorModes><scan:ColorMode>RGB24</scan:ColorMode><scan:ColorMode>Grayscale8</scan:ColorMode></scan:ColorModes>
<scan:ContentTypes><pwg:ContentType>Photo</pwg:ContentType><pwg:ContentType>Text</pwg:ContentType></scan:ContentTypes>
<scan:DocumentFormats><pwg:DocumentFormat>image/jpeg</pwg:DocumentFormat><scan:DocumentFormatExt>image/jpeg</scan:DocumentFormatExt></scan:DocumentFormats>
<scan:SupportedResolutions><scan:DiscreteResolutions>{resolutions}</scan:DiscreteResolutions></scan:SupportedResolutions>
</scan:SettingProfile></scan:SettingProfiles>"""


def capabilities(duplex):
    duplex_caps = (
        f"<scan:AdfDuplexInputCaps>{input_caps(ADF_MAX_HEIGHT)}</scan:AdfDuplexInputCaps>"
        if duplex
        else ""
    )
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<scan:ScannerCapabilities xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm">
<pwg:Version>2.6</pwg:Version>
<pwg:MakeAndModel>Test eSCL</pwg:MakeAndModel>
<pwg:SerialNumber>QBX0001</pwg:SerialNumber>
<scan:UUID>6f1c3e2a-0000-4000-8000-000000000001</scan:UUID>
<scan:Platen><scan:PlatenInputCaps>{input_caps(PLATEN_MAX_HEIGHT)}</scan:PlatenInputCaps></scan:Platen>
<scan:Adf><scan:AdfSimplexInputCaps>{input_caps(ADF_MAX_HEIGHT)}</scan:AdfSimplexInputCaps>{duplex_caps}
<scan:FeederCapacity>50</scan:FeederCapacity>
<scan:AdfOptions><scan:AdfOption>DetectPaperLoaded</scan:AdfOption></scan:AdfOptions>
<scan:Justification><pwg:XImagePosition>Center</pwg:XImagePosition><pwg:YImagePosition>Top</pwg:YImagePosition></scan:Justification>
</scan:Adf>
</scan:ScannerCapabilities>
"""


def tag(xml, name, default=None):
    m = re.search(r"<(?:\w+:)?" + name + r">\s*([^<]*?)\s*</(?:\w+:)?" + name + ">", xml)
    return m.group(1) if m else default


class Scanner:
    def __init__(self, pages, duplex):
        self.sheets = pages  # sheets left in the feeder
        self.duplex = duplex  # the feeder can scan both sides
        self.fed = 0  # sheets taken from the feeder
        self.jobs = {}  # id -> job
        self.next_id = 1


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        self.server.log("escl: " + (fmt % args))

    def reply(self, code, body=b"", content_type="text/xml", headers=()):
        self.send_response(code)
        if body or code == 200:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        scanner = self.server.scanner
        path = self.path.split("?")[0]
        if path == "/eSCL/ScannerCapabilities":
            return self.reply(200, capabilities(scanner.duplex).encode())
        if path == "/eSCL/ScannerStatus":
            adf = "ScannerAdfLoaded" if scanner.sheets > 0 else "ScannerAdfEmpty"
            jobs = "".join(
                f"<scan:JobInfo><pwg:JobUri>/eSCL/ScanJobs/{i}</pwg:JobUri>"
                f"<pwg:JobUuid>{i}</pwg:JobUuid>"
                f"<pwg:JobState>{'Completed' if j['done'] else 'Processing'}</pwg:JobState>"
                f"</scan:JobInfo>"
                for i, j in scanner.jobs.items()
            )
            body = f"""<?xml version="1.0" encoding="UTF-8"?>
<scan:ScannerStatus xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm">
<pwg:Version>2.6</pwg:Version><pwg:State>Idle</pwg:State>
<scan:AdfState>{adf}</scan:AdfState><scan:Jobs>{jobs}</scan:Jobs>
</scan:ScannerStatus>
"""
            return self.reply(200, body.encode())
        m = re.fullmatch(r"/eSCL/ScanJobs/(\d+)/NextDocument", path)
        if m and int(m.group(1)) in scanner.jobs:
            job = scanner.jobs[int(m.group(1))]
            back = job["duplex"] and job["delivered"] % 2 == 1
            if job["feeder"] and not back:
                if scanner.sheets <= 0:
                    job["done"] = True
                    return self.reply(404)
                scanner.sheets -= 1
                scanner.fed += 1
            elif not job["feeder"] and job["delivered"]:
                job["done"] = True
                return self.reply(404)
            if job["duplex"]:
                self.server.log(f"escl: sheet {scanner.fed} {'back' if back else 'front'}")
            job["delivered"] += 1
            return self.reply(200, page(job), "image/jpeg")
        return self.reply(404)

    def do_POST(self):
        scanner = self.server.scanner
        length = int(self.headers.get("Content-Length", "0"))
        xml = self.rfile.read(length).decode("utf-8", "replace")
        if self.path.split("?")[0] != "/eSCL/ScanJobs":
            return self.reply(404)
        self.server.log("escl: job " + " ".join(xml.split()))
        feeder = tag(xml, "InputSource", "Platen") == "Feeder"
        if feeder and scanner.sheets <= 0:
            return self.reply(409)
        job = {
            "feeder": feeder,
            "width": int(tag(xml, "Width", str(MAX_WIDTH))),
            "height": int(tag(xml, "Height", str(PLATEN_MAX_HEIGHT))),
            "dpi": int(tag(xml, "XResolution", "300")),
            "grey": tag(xml, "ColorMode", "RGB24") == "Grayscale8",
            "duplex": feeder and scanner.duplex and tag(xml, "Duplex", "false") == "true",
            "delivered": 0,
            "done": False,
        }
        job_id = scanner.next_id
        scanner.next_id += 1
        scanner.jobs[job_id] = job
        host = self.headers.get("Host", "127.0.0.1")
        self.reply(201, headers=[("Location", f"http://{host}/eSCL/ScanJobs/{job_id}")])

    def do_DELETE(self):
        m = re.fullmatch(r"/eSCL/ScanJobs/(\d+)", self.path.split("?")[0])
        if m and int(m.group(1)) in self.server.scanner.jobs:
            self.server.scanner.jobs[int(m.group(1))]["done"] = True
            return self.reply(200)
        return self.reply(404)


def page(job):
    """A JPEG of the job's region: white, with a black band whose place differs per page."""
    w = job["width"] * job["dpi"] // 300
    h = job["height"] * job["dpi"] // 300
    channels = 1 if job["grey"] else 3
    rows = bytearray()
    white = b"\xff" * (w * channels)
    band = max(1, h // 20)
    top = (job["delivered"] * 3 * band) % max(1, h - band)
    black = b"\x00" * (w * channels)
    for y in range(h):
        rows += black if top <= y < top + band else white
    header = f"{'P5' if channels == 1 else 'P6'}\n{w} {h}\n255\n".encode()
    return subprocess.run(
        ["cjpeg", "-quality", "75"], input=header + bytes(rows), capture_output=True, check=True
    ).stdout


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, sheets, log_path, duplex):
        super().__init__(("127.0.0.1", port), Handler)
        self.scanner = Scanner(sheets, duplex)
        self.log_file = open(log_path, "a", encoding="utf-8")
        self.log_lock = threading.Lock()

    def log(self, line):
        with self.log_lock:
            self.log_file.write(line + "\n")
            self.log_file.flush()


def main():
    port, sheets, ready, log_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    duplex = len(sys.argv) > 5 and sys.argv[5] == "duplex"
    server = Server(port, sheets, log_path, duplex)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    open(ready, "w").close()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
