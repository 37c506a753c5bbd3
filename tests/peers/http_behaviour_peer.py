"""An HTTP (or, with --tls, HTTPS) server on 127.0.0.1 with the awkward answers a client must survive.

  /echo                 the request itself as JSON (method, path, query, headers, body)
  /redirect-cookie      302 with a Set-Cookie to /final, which answers 200 without cookies
  /final                200 "final"
  /gzip                 a gzip-compressed body "compressed body text"
  /no-length            a body without Content-Length, ended by closing the connection
  /status/404, /status/500   error pages with a body
  /stall                answers only after 7 seconds
  /truncated            announces 1000 bytes and sends 10
  /empty                200 with an empty body
  /zero-bytes           a body holding zero bytes: "a\\0b\\0c"
  /big                  a body of 5 MiB
  /cookies              Set-Cookie of a kept, a deleted, a null-domain and an HttpOnly cookie
  /redirect-loop        redirects to itself forever
Further routes with --route PATH=JSON (answer format in httppeer.py). Announces {"port", "scheme", "ca"}.
"""

import argparse

import httppeer

DEFAULTS = {
    "/echo": {"echo": True},
    "/redirect-cookie": {"redirect": "/final", "headers": [["Set-Cookie", "early=first; Path=/"]]},
    "/final": {"body": "final"},
    "/gzip": {"body": "compressed body text", "gzip": True},
    "/no-length": {"body": "body without length", "no_length": True},
    "/status/404": {"status": 404, "body": "not here"},
    "/status/500": {"status": 500, "body": '{"code": "200", "status": "0"}'},
    "/stall": {"stall": 7, "body": "late"},
    "/truncated": {"body": "x" * 1000, "truncate": 10},
    "/empty": {"body": ""},
    "/zero-bytes": {"body": "a\0b\0c"},
    "/big": {"size": 5 * 1024 * 1024},
    "/cookies": {"headers": [
        ["Set-Cookie", "kept=value1; Path=/"],
        ["Set-Cookie", "gone=deleted; Path=/"],
        ["Set-Cookie", "quoted=\"\"; Path=/"],
        ["Set-Cookie", "secret=value2; Path=/; HttpOnly"],
    ], "body": "cookies set"},
    "/redirect-loop": {"redirect": "/redirect-loop"},
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    httppeer.add_common_arguments(parser)
    args = parser.parse_args()
    httppeer.serve(args, DEFAULTS)


if __name__ == "__main__":
    main()
