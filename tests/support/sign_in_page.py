"""Serves a sign-in page on loopback for the sign-in window's checks.

  python3 sign_in_page.py FOLDER

FOLDER/page.html is the page at /login/v3/oauth. The chosen port is written
to FOLDER/port once the server listens. The page may report back: /ready
touches FOLDER/ready, /typed?email=…&password=… writes FOLDER/typed.txt.
"""
import http.server
import sys
import urllib.parse

folder = sys.argv[1]


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == '/ready':
            open(folder + '/ready', 'w').close()
            self.send_response(204)
            self.end_headers()
            return
        if url.path == '/typed':
            with open(folder + '/typed.txt', 'w') as out:
                fields = urllib.parse.parse_qs(url.query, keep_blank_values=True)
                out.write('email=%s password=%s\n' % (fields['email'][0], fields['password'][0]))
            self.send_response(204)
            self.end_headers()
            return
        if url.path != '/login/v3/oauth':
            self.send_error(404)
            return
        body = open(folder + '/page.html', 'rb').read()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(('127.0.0.1', 0), Page)
with open(folder + '/port', 'w') as out:
    out.write(str(server.server_address[1]))
server.serve_forever()
