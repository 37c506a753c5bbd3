"""The cloud sign-in and update services over HTTPS on 127.0.0.1, with package downloads.

Defaults: the sign-in answers msg='SUCCESS',ccip=10.1.2.3,serverport=8000,localport=9000; the update
service answers that no upgrade is needed; /packages/<name> serves --package-file or --package-size
bytes. Any route can be replaced with --route PATH=JSON (see httppeer.py for the answer format), e.g.
  --route '/mcall/callcenter/call={"body": "host=127.0.0.1:8080,version=1"}'
Announces {"port", "scheme": "https", "ca"}; the program trusts "ca" through its ca_file setting.
"""

import argparse

import httppeer


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    httppeer.add_common_arguments(parser)
    parser.add_argument("--package-size", type=int, default=1024 * 1024)
    parser.add_argument("--package-file", default=None)
    parser.add_argument("--plain-http", action="store_true", help="speak HTTP instead of HTTPS")
    args = parser.parse_args()
    args.tls = not args.plain_http
    package = {"file": args.package_file} if args.package_file else {"size": args.package_size}
    defaults = {
        "/mcall/callcenter/call": {"body": "msg='SUCCESS',ccip=10.1.2.3,serverport=8000,localport=9000"},
        "/mupdate/update/update": {"body": '{"code": "200", "message": "ok", "status": "0", "min_version": "0"}'},
        "/packages/*": package,
    }
    httppeer.serve(args, defaults)


if __name__ == "__main__":
    main()
