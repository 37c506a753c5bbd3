"""A call centre's LAN sign-in server over plain HTTP on 127.0.0.1.

POST /mcall/callcenter/call answers ccip=10.1.2.30,serverport=8000,localport=9000 by default; replace it
with --route '/mcall/callcenter/call=JSON' (answer format in httppeer.py). Announces {"port"}.
"""

import argparse

import httppeer


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    httppeer.add_common_arguments(parser)
    args = parser.parse_args()
    httppeer.serve(args, {"/mcall/callcenter/call": {"body": "ccip=10.1.2.30,serverport=8000,localport=9000"}})


if __name__ == "__main__":
    main()
